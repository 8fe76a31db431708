#include "agent/supervisor.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "agent/probation.h"
#include "agent/runner.h"
#include "agent/versions.h"
#include "core/launcher_log.h"

namespace {

// The app folder of the next run, claimed for it; none once the launcher quits. A restart asked
// for while the folder was picked may have been for a version installed meanwhile: it is picked
// anew, and restarted tells that the request was taken.
std::optional<std::string> claimNextRun(LauncherState& state, bool& restarted) {
  for (;;) {
    std::string folder = pickApp(state.agentDir, state.dataDir, [&state](const std::string& version) {
      return state.lifecycle.mayRun(version);
    });
    switch (state.agent.claimRun(folder)) {
      case RunClaim::granted:
        return folder;
      case RunClaim::pickAgain:
        restarted = true;
        continue;
      case RunClaim::quitting:
        return std::nullopt;
    }
  }
}

// The back-off: the pause before the next start once quickEnds runs in a row have ended soon after
// their start, one step longer for each of them until the last step, which repeats.
std::chrono::milliseconds backOffPause(const FixedValues& fixed, std::size_t quickEnds) {
  return fixed.restartPauses[std::min(quickEnds, fixed.restartPauses.size() - 1)];
}

}  // namespace

void supervise(LauncherState& state, bool firstRun, StopToken token, const AgentRun& run) {
  std::size_t failures = 0;
  // The web console opens once, when a run of the launcher's first start becomes ready: a first
  // run that ends before it answers hands this on to the next.
  bool openConsole = firstRun;
  for (;;) {
    bool restarted = false;
    const std::optional<std::string> folder = claimNextRun(state, restarted);
    if (!folder) return;
    if (restarted) failures = 0;
    const std::string version = appVersion(*folder);
    state.runs.started();
    Clock::TimePoint started = state.clock->now();
    Result<void> result = run(*folder, openConsole);
    Clock::TimePoint ended = state.clock->now();
    if (state.runs.lastReady()) openConsole = false;
    if (state.agent.quitting() || token.stopRequested()) return;
    if (state.agent.takeRestart()) {
      failures = 0;
      continue;
    }
    // An end that takes a version back tells the user so; only other ends count towards the
    // streak of ends without readiness, so that the user is told one thing at a time.
    if (probationRunEnded(state, version, result)) {
      failures = 0;
      continue;
    }
    if (state.runs.ended()) notify(state, state.texts.at(Message::loop));
    if (ended - started > state.fixed.restartReset) failures = 0;
    const std::chrono::milliseconds pause = backOffPause(state.fixed, failures);
    logLine("Agent beendet (%v), Neustart in %v", result, pause);
    setStatus(state, state.texts.at(Message::down));
    if (!state.clock->pauseFor(token, pause)) return;
    ++failures;
  }
}

void supervise(LauncherState& state, bool firstRun, StopToken token) {
  supervise(state, firstRun, token,
            [&state](const std::string& folder, bool first) { return runAgent(state, folder, first); });
}
