#pragma once

#include <sys/types.h>

// Tells the guard of a process group that the launcher started: from now on the guard kills
// the group when the launcher ends, until the group is released. Nothing happens without a guard.
void guardProcessGroup(pid_t group);

// Releases a group that the launcher has killed: called while its leader is not yet reaped, so
// that the group's number cannot have been reused.
void releaseProcessGroup(pid_t group);
