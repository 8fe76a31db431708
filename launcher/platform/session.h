#pragma once

// The end of the user's session (log-off, shut-down, or on a Linux desktop SIGTERM, SIGINT or
// SIGHUP) ends the launcher with exit code 0.

// Called first thing in main, before any task starts, so that every thread leaves the ending
// signals to waitForSessionEnd.
void prepareSessionEnd();

// Blocks the calling thread until the session ends.
void waitForSessionEnd();

// Ends the process at once with the given exit code; no further clean-up runs.
[[noreturn]] void endProcess(int code);
