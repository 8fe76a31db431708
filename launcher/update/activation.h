#pragma once

#include <functional>
#include <string>

#include "base/stop.h"
#include "core/launcher_state.h"

// Whether the agent prints now: agentPrinting in the launcher; a test scripts the answers.
using PrintingProbe = std::function<bool()>;

// The version that waits for its activation now (UpdateLifecycle::pending over the installed
// versions and the installation's own); empty when none does.
std::string pendingVersion(const LauncherState& state);

// Hands an installed version to its activation: it is recorded as pending, and activated at once
// when no probation is under way and the agent prints nothing. Otherwise it waits (replacing an
// older pending version), which is announced once in the log and the status entry, for the
// printer or for the probation under way, and a task asks again every awakePause: the version is
// activated once no probation is under way and the agent prints nothing or its health answer
// fails, or, after printWaitLimit of waiting, all the same. True when the version was activated
// at once.
[[nodiscard]] bool activateWhenIdle(LauncherState& state, const std::string& version,
                                    const PrintingProbe& printing);

// At the launcher's start, once the update record is settled: a version found pending (in the
// record or on the disk) waits as before and is announced again, and a probation that the
// launcher's end interrupted goes on.
void resumeLifecycle(LauncherState& state, const PrintingProbe& printing);

// Activates the pending version, if any and when no probation is under way: records it on
// probation, logs the update, has the agent restarted at once (the supervisor then starts the new
// version), starts its probation and the retention of old versions, and tells the user. A record
// that cannot be written activates nothing: the version keeps waiting.
void activatePending(LauncherState& state);
