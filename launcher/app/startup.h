#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "core/folders.h"
#include "core/launcher_state.h"

// The marker's content: {"first_run":"2024-03-05T13:07:09Z"}, UTC in whole seconds, compact,
// with no line end.
std::string firstRunMarker(std::chrono::system_clock::time_point now);

// A first run is one whose marker launcher.json cannot be found in the data folder. On a first
// run that is not portable, registerAutostart is called, and then the marker is written; the
// marker is never rewritten. Failures of either are ignored. Gives whether this is a first run.
bool recordFirstRun(const FolderLayout& folders, const std::function<void(bool)>& registerAutostart);

enum class StartOutcome { running, anotherInstance };

// Turns the bare process into the running launcher, in one straight sequence on the first
// thread: folders, launcher log, language, the one instance of the session, the first-run
// marker, the start line, the job that ties the agent to the launcher, and the supervisor. A
// second instance opens the web console instead and does nothing else.
StartOutcome startUp(LauncherState& state);
