#include "agent/supervisor.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "agent/runner.h"
#include "agent/versions.h"
#include "core/launcher_log.h"

namespace {

bool quitting(LauncherState& state) {
  std::lock_guard lock(state.stateMu);
  return state.quitting;
}

}  // namespace

void supervise(LauncherState& state, bool firstRun) {
  std::size_t failures = 0;
  for (bool firstPass = true;; firstPass = false) {
    std::string folder;
    {
      // Quitting, the choice and its record in one holding of the lock.
      std::lock_guard lock(state.stateMu);
      if (state.quitting) return;
      folder = pickApp(state.agentDir, state.dataDir);
      state.currentApp = folder;
    }
    auto started = std::chrono::steady_clock::now();
    Result<void> result = runAgent(state, folder, firstPass && firstRun);
    auto lasted = std::chrono::steady_clock::now() - started;
    if (quitting(state)) return;
    if (state.restart.tryTake()) {
      failures = 0;
      continue;
    }
    if (lasted > state.fixed.restartReset) failures = 0;
    auto pause = state.fixed.restartPauses[std::min(failures, state.fixed.restartPauses.size() - 1)];
    logLine("Agent beendet (%v), Neustart in %v", result, pause);
    setStatus(state, state.texts.at("down"));
    std::this_thread::sleep_for(pause);  // nothing cuts the pause short
    ++failures;
  }
}
