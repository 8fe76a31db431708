#include "update/activation.h"

#include "agent/probation.h"
#include "agent/versions.h"
#include "base/text_format.h"
#include "core/launcher_log.h"
#include "update/retention.h"

namespace {

void announceWait(LauncherState& state, const std::string& version) {
  logLine("Update %s bereit, Neustart nach dem Druck", version);
  setStatus(state, formatText(state.texts.at("updwait"), version));
}

// Whether the pending version may be activated now: no probation is under way, and the agent
// prints nothing or has printed for longer than the launcher waits.
bool momentCame(LauncherState& state, const PrintingProbe& printing) {
  if (!state.activation.onProbation().empty()) return false;
  if (!printing()) return true;
  const auto waited = state.clock->now() - state.activation.pendingSince();
  if (waited < state.fixed.printWaitLimit) return false;
  logLine("Update %s: Druck l\u00e4uft seit %v, Neustart trotzdem", state.activation.pending(),
          state.fixed.printWaitLimit);
  return true;
}

// The task that waits for the pending version's moment; it ends once nothing is pending.
void awaitMoment(LauncherState& state, const PrintingProbe& printing, std::stop_token token) {
  while (state.activation.keepWaiting()) {
    if (!state.clock->pauseFor(token, state.fixed.awakePause)) return;
    if (momentCame(state, printing)) activatePending(state);
  }
}

}  // namespace

bool activateWhenIdle(LauncherState& state, const std::string& version, const PrintingProbe& printing) {
  const bool announced = !state.activation.setPending(version, state.clock->now());
  if (state.activation.onProbation().empty() && !printing()) {
    activatePending(state);
    return true;
  }
  if (!announced) announceWait(state, version);
  if (state.activation.claimWaiter()) {
    state.tasks.start([&state, printing](std::stop_token token) { awaitMoment(state, printing, token); });
  }
  return false;
}

void activatePending(LauncherState& state) {
  const std::string current = appVersion(state.agent.currentApp());
  const std::string version = state.activation.activatePending();
  if (version.empty()) return;
  logLine("Update %s \u2192 %s, Neustart", current, version);
  // The request goes first, so that the supervisor sees it when it observes the agent's end and
  // restarts without a pause.
  state.agent.restart();
  beginProbation(state, version);
  state.tasks.start(
      [&state, version, current](std::stop_token token) { cleanupOld(state, version, current, token); });
  const std::string text = formatText(state.texts.at("updok"), version);
  setStatus(state, text);
  notify(state, text);
}
