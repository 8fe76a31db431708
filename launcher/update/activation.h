#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include "core/launcher_state.h"

// Whether the agent prints now: agentPrinting in the launcher; a test scripts the answers.
using PrintingProbe = std::function<bool()>;

// Hands an installed version to its activation. It is activated at once when no probation of an
// earlier activation is under way and the agent prints nothing. Otherwise it becomes the pending
// version (replacing an older pending one), which is announced once in the log and the status
// entry, and a task asks again every awakePause: the version is activated once no probation is
// under way and the agent prints nothing or its health answer fails, or, after printWaitLimit of
// waiting, all the same. True when the version was activated at once.
[[nodiscard]] bool activateWhenIdle(LauncherState& state, const std::string& version,
                                    const PrintingProbe& printing);

// Activates the pending version, if any and when no probation is under way: logs the update, has
// the agent restarted at once (the supervisor then starts the new version), puts the version on
// probation and starts the retention of old versions, and tells the user.
void activatePending(LauncherState& state);
