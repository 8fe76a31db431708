#pragma once

#include <mutex>

// Held by every part of the launcher that starts a process, for as long as a handle meant for one
// child is inheritable: a process started at the same moment on another thread (the opener, say)
// would inherit it too, and the agent's pipe would then never end.
std::mutex& processCreation();
