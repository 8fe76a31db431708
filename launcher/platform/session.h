#pragma once

#include <functional>

#include "base/tasks.h"

// The end of the user's session ends the launcher with exit code 0: on Windows log-off or
// shut-down, which the tray kit's window hears of; on a Linux desktop SIGTERM, SIGINT or SIGHUP.

// Called first thing in main, before any task starts, so that every thread leaves the ending
// signals to the task that whenSessionEnds starts.
void prepareSessionEnd();

// Has quit called, in a task of tasks, when the session ends. On Windows the tray kit's window
// hears of the end of the logon session and ends the process itself: nothing is started.
void whenSessionEnds(TaskGroup& tasks, std::function<void()> quit);

// Ends the process at once with the given exit code; no further clean-up runs.
[[noreturn]] void endProcess(int code);
