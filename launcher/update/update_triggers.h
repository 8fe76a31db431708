#pragma once

#include <functional>

#include "base/stop.h"
#include "core/launcher_state.h"

// The periodic check: the first after firstUpdateDelay, each later one updateInterval after the
// end of the one before, on the state's clock, until the task is stopped. Only an installed
// update shows in the status entry; errors go to the log.
void updater(LauncherState& state, StopToken token);

// The same schedule with another check: a test counts the checks.
void updater(LauncherState& state, StopToken token, const std::function<void()>& check);

// One periodic check and its report.
void periodicCheck(LauncherState& state, StopToken token);

// The check behind the menu's update entry, started once UpdateGate::startManual allowed it: its
// outcome always shows in the status entry, and an error also goes to the log.
void manualUpdate(LauncherState& state, StopToken token);
