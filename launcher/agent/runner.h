#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "base/stop.h"
#include "core/launcher_state.h"

// Runs the agent from an app folder until it ends: hidden, with its environment, tied to the
// launcher's life, its output in agent.log. Gives success for an exit with code 0, else the exit
// text, or the start error when the process cannot be made (nothing is logged then).
[[nodiscard]] Result<void> runAgent(LauncherState& state, const std::string& folder, bool firstRun);

// One readiness probe: whether the agent answers. The launcher asks its health answer (healthy);
// a test counts and scripts the answers, so no process start time enters the outcome.
using HealthProbe = std::function<bool()>;

// The run whose readiness is probed: its app folder, its number (RunWatch) and whether it is the
// launcher's first.
struct ProbedRun {
  std::string folder;
  std::uint64_t number = 0;
  bool firstRun = false;
};

// Started after each start: probes the agent until it answers, each probe after probePause, at
// most probeCount times, or for as long as its version is on probation. Once it answers, shows it
// running with its version in the status entry, tells the user when it ends a streak of runs
// that never became ready, counts it ready for a probation and, on a first run, opens the web
// console. A stop ends the probing; runAgent stops it when the agent ends.
void awaitHealthy(LauncherState& state, const ProbedRun& run, const HealthProbe& probe, StopToken token);

// Whether the agent answers its health probe with status 200.
bool healthy(const FixedValues& fixed);

// Kills the agent of the run in progress, if any, and returns without waiting.
void stopAgent(LauncherState& state);
