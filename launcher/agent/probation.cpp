#include "agent/probation.h"

#include "base/text_format.h"
#include "core/launcher_log.h"

namespace {

// Decides the failure of version: recorded first (the record keeps the probation until the
// failure is written), then logged and told. False when it was decided already.
bool takeBack(LauncherState& state, const std::string& version, const std::string& reason) {
  reachStep(state, "failing");
  Result<void> written;
  if (!state.lifecycle.fail(version, reason, state.clock->wallNow(), written)) return false;
  reachStep(state, "failed");
  logLine("Update %s zur\u00fcckgenommen: %s", version, reason);
  if (!written) logLine("Update: %v", written.error());
  const std::string text = formatText(state.texts.at(Message::updback), version);
  setStatus(state, text);
  notify(state, text);
  return true;
}

}  // namespace

bool onProbation(const LauncherState& state, const std::string& version) {
  return !version.empty() && state.lifecycle.isOnProbation(version);
}

void probationRunReady(LauncherState& state, const std::string& version) {
  if (!onProbation(state, version) || state.lifecycle.wasReady(version)) return;
  state.lifecycle.markReady(version);
  reachStep(state, "ready");
}

bool probationRunEnded(LauncherState& state, const std::string& version, const Result<void>& result) {
  if (result || !onProbation(state, version)) return false;
  const int ends = state.lifecycle.countAbnormalEnd(version);
  if (ends < state.fixed.probationEnds) return false;
  if (!takeBack(state, version, formatText("%d-mal beendet (%v)", ends, result))) return false;
  // Its agent has ended already: the next run, which the supervisor starts at once, is the last
  // proven version's.
  state.lifecycle.takenBack(version);
  return true;
}

void beginProbation(LauncherState& state, const std::string& version) {
  state.tasks.start([&state, version](StopToken token) { watchProbation(state, version, token); });
}

void watchProbation(LauncherState& state, const std::string& version, StopToken token) {
  Clock& clock = *state.clock;
  Clock::TimePoint due = clock.now() + state.fixed.probationTime;
  std::chrono::milliseconds asleep = clock.asleep();
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - clock.now());
    if (left > std::chrono::milliseconds(0) && !clock.pauseFor(token, left)) return;
    if (token.stopRequested()) return;
    const std::chrono::milliseconds asleepNow = clock.asleep();
    if (asleepNow - asleep < kSleepNoticed) break;
    // The PC slept since the last look: its agent gets a while after the wake, which came before now.
    asleep = asleepNow;
    due = std::max(due, clock.now() + std::chrono::milliseconds(kAfterWake));
  }
  if (!onProbation(state, version)) return;
  if (state.lifecycle.wasReady(version)) {
    Result<void> written = state.lifecycle.pass(version, clock.wallNow());
    logLine("Update %s bew\u00e4hrt", version);
    if (!written) logLine("Update: %v", written.error());
    return;
  }
  if (!takeBack(state, version, "nicht bereit geworden")) return;
  // The agent of the version may run still: it is restarted with the last proven version before
  // another version's activation may restart it.
  state.agent.restart();
  state.lifecycle.takenBack(version);
}
