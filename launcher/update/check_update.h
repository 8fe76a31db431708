#pragma once

#include <stop_token>
#include <string>

#include "base/error.h"
#include "core/launcher_state.h"

// One update check: fetches the signed version list, proves it with the update key, and when it
// offers a version newer than the running one, installs that version (unless it lies installed
// already, complete) and activates it: the supervisor is told to restart at once, the agent is
// stopped and the retention of old versions starts. Each check first removes what an earlier
// installation that the launcher's end interrupted left in the data folder. Gives the activated
// version, or empty text when nothing is newer. Checks run one at a time; a stop of token ends
// the pauses between the tries of a file that another program holds.
[[nodiscard]] Result<std::string> checkUpdate(LauncherState& state, std::stop_token token);
