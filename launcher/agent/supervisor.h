#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "base/stop.h"
#include "core/launcher_state.h"

// One run of the agent from an app folder until it ends: runAgent in the launcher; a test scripts
// the runs and how long they take.
using AgentRun = std::function<Result<void>(const std::string& folder, bool firstRun)>;

// The task that keeps the agent running: picks the newest valid app folder that the update
// lifecycle lets start (proven, or on probation), runs it, and starts it again whenever it ends:
// at once when a restart was asked for (an update's activation) or when the end took back a
// version on probation, otherwise after the back-off pause, which grows while runs keep failing
// quickly; a restart request taken by a start begins the back-off anew. The web console opens
// with the first run that answers, when firstRun is set. Tells the user when runs keep ending
// without becoming ready. Returns once the launcher quits or the task is stopped; only a stop
// cuts a pause short.
void supervise(LauncherState& state, bool firstRun, StopToken token, const AgentRun& run);

// The supervisor with runs of the real agent.
void supervise(LauncherState& state, bool firstRun, StopToken token);
