#pragma once

#include "core/launcher_state.h"

// The task that keeps the agent running: picks the newest valid app folder, runs it, and starts
// it again whenever it ends, at once when an update asked for it through the restart signal,
// otherwise after a pause that grows while runs keep failing quickly. Returns only once the
// user has chosen Quit.
void supervise(LauncherState& state, bool firstRun);
