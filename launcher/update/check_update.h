#pragma once

#include <string>

#include "base/error.h"
#include "core/launcher_state.h"

// One update check: fetches the signed version list, proves it with the update key, and when it
// offers a version newer than the running one, installs that version (unless it lies installed
// already) and activates it: the supervisor is told to restart at once, the agent is stopped and
// the retention of old versions starts. Gives the activated version, or empty text when nothing
// is newer. Checks run one at a time.
[[nodiscard]] Result<std::string> checkUpdate(LauncherState& state);
