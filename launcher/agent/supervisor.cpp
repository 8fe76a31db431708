#include "agent/supervisor.h"

#include <algorithm>

#include "agent/runner.h"
#include "agent/versions.h"
#include "core/launcher_log.h"

void supervise(LauncherState& state, bool firstRun, std::stop_token token, const AgentRun& run) {
  std::size_t failures = 0;
  for (bool firstPass = true;; firstPass = false) {
    const std::string folder = pickApp(state.agentDir, state.dataDir);
    if (!state.agent.claimRun(folder)) return;
    Clock::TimePoint started = state.clock->now();
    Result<void> result = run(folder, firstPass && firstRun);
    Clock::TimePoint ended = state.clock->now();
    if (state.agent.quitting() || token.stop_requested()) return;
    if (state.restart.tryTake()) {
      failures = 0;
      continue;
    }
    if (ended - started > state.fixed.restartReset) failures = 0;
    auto pause = state.fixed.restartPauses[std::min(failures, state.fixed.restartPauses.size() - 1)];
    logLine("Agent beendet (%v), Neustart in %v", result, pause);
    setStatus(state, state.texts.at("down"));
    if (!state.clock->pauseFor(token, pause)) return;
    ++failures;
  }
}

void supervise(LauncherState& state, bool firstRun, std::stop_token token) {
  supervise(state, firstRun, token,
            [&state](const std::string& folder, bool first) { return runAgent(state, folder, first); });
}
