#pragma once

#include "core/launcher_state.h"

// The periodic check: the first after firstUpdateDelay, each later one updateInterval after the
// end of the one before. Only an installed update shows in the status entry; errors go to the
// log. Never returns.
void updater(LauncherState& state);

// One periodic check and its report.
void periodicCheck(LauncherState& state);

// The check behind the menu's update entry: its outcome always shows in the status entry, and an
// error also goes to the log.
void manualUpdate(LauncherState& state);
