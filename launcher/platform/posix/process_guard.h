#pragma once

#include <sys/types.h>

// Tells the guard of a process group that the launcher started: from now on the guard kills
// the group when the launcher ends, until the group is empty. Nothing happens without a guard.
void guardProcessGroup(pid_t group);
