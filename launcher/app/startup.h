#pragma once

#include "core/launcher_state.h"

enum class StartOutcome { running, anotherInstance };

// Turns the bare process into the running launcher, in one straight sequence on the first
// thread: folders, launcher log, language, the one instance of the session, the first-run
// marker, the start line, the job that ties the agent to the launcher, and the supervisor. A
// second instance opens the web console instead and does nothing else.
StartOutcome startUp(LauncherState& state);
