#include "update/activation.h"

#include "agent/probation.h"
#include "agent/versions.h"
#include "base/text_format.h"
#include "core/launcher_log.h"
#include "update/retention.h"

namespace {

void announceWait(LauncherState& state, const std::string& version, PendingCause cause) {
  if (!state.lifecycle.firstAnnouncement(version, cause)) return;
  if (cause == PendingCause::printer) {
    logLine("Update %s bereit, Neustart nach dem Druck", version);
    setStatus(state, formatText(state.texts.at(Message::updwait), version));
  } else {
    logLine("Update %s bereit, Neustart nach der Probezeit von %s", version, state.lifecycle.onProbation());
    setStatus(state, formatText(state.texts.at(Message::updprob), version));
  }
}

// Records version as waiting, for the probation under way or else for the printer.
PendingCause recordWait(LauncherState& state, const std::string& version) {
  const PendingCause cause =
      state.lifecycle.onProbation().empty() ? PendingCause::printer : PendingCause::probation;
  Result<void> recorded =
      state.lifecycle.setPending(version, cause, state.clock->wallNow(), state.clock->now());
  // A failed write is only logged: the caller still gets the cause and goes on waiting or
  // activating.
  if (!recorded) logLine("Update: %v", recorded.error());
  reachStep(state, "pending");
  return cause;
}

// Whether the pending version may be activated now: no probation is under way, and the agent
// prints nothing or has printed for longer than the launcher waits.
bool momentCame(LauncherState& state, const std::string& version, const PrintingProbe& printing) {
  // Tested before the time limit, which overrides a running print but never a probation.
  if (!state.lifecycle.onProbation().empty()) return false;
  if (!printing()) return true;
  // A wait of exactly printWaitLimit is long enough.
  const auto waited = state.clock->now() - state.lifecycle.pendingSince(version);
  if (waited < state.fixed.printWaitLimit) return false;
  logLine("Update %s: Druck l\u00e4uft seit %v, Neustart trotzdem", version, state.fixed.printWaitLimit);
  return true;
}

// The task that waits for the pending version's moment; it ends once nothing is pending.
void awaitMoment(LauncherState& state, const PrintingProbe& printing, StopToken token) {
  for (std::string version = pendingVersion(state); state.lifecycle.keepWaiting(version);
       version = pendingVersion(state)) {
    if (!state.clock->pauseFor(token, state.fixed.awakePause)) return;
    // Read again because the pause is long enough for another version to replace this one, or for
    // nothing to be left pending.
    version = pendingVersion(state);
    if (version.empty()) continue;
    if (momentCame(state, version, printing)) {
      // If the record could not be written, the version is still pending and the next pass tries
      // again.
      activatePending(state);
      continue;
    }
    // A wait for a probation that has ended goes on as a wait for the printer.
    if (state.lifecycle.onProbation().empty()) announceWait(state, version, recordWait(state, version));
  }
}

void startWaiter(LauncherState& state, const PrintingProbe& printing) {
  // The claim keeps it to one waiter. A later version needs no second task, since the running one
  // reads the pending version anew on each pass.
  if (state.lifecycle.claimWaiter()) {
    state.tasks.start([&state, printing](StopToken token) { awaitMoment(state, printing, token); });
  }
}

}  // namespace

std::string pendingVersion(const LauncherState& state) {
  return state.lifecycle.pending(installedVersions(state.dataDir), ownVersion(state.agentDir));
}

bool activateWhenIdle(LauncherState& state, const std::string& version, const PrintingProbe& printing) {
  const PendingCause cause = recordWait(state, version);
  // During a probation the printer is not even asked.
  if (cause == PendingCause::printer && !printing()) {
    activatePending(state);
    // activatePending returns nothing, so the probation shows whether it succeeded; otherwise the
    // version waits like any other.
    if (state.lifecycle.isOnProbation(version)) return true;
  }
  announceWait(state, version, cause);
  startWaiter(state, printing);
  return false;
}

void resumeLifecycle(LauncherState& state, const PrintingProbe& printing) {
  // Comes first, as the probation and the pending version are read from the settled record.
  state.lifecycle.settle(installedVersions(state.dataDir), state.clock->wallNow(), state.clock->now());
  if (const std::string version = state.lifecycle.onProbation(); !version.empty()) {
    logLine("Update %s: Probezeit l\u00e4uft weiter", version);
    beginProbation(state, version);
  }
  if (const std::string version = pendingVersion(state); !version.empty()) {
    announceWait(state, version, recordWait(state, version));
    startWaiter(state, printing);
  }
}

void activatePending(LauncherState& state) {
  const std::vector<std::string> installed = installedVersions(state.dataDir);
  const std::string own = ownVersion(state.agentDir);
  const std::string version = state.lifecycle.pending(installed, own);
  if (version.empty() || !state.lifecycle.onProbation().empty()) return;
  // The version to which a failure of this one goes back, and which the retention keeps.
  const std::string proven = state.lifecycle.lastProven(installed, own);
  const std::string running = state.agent.currentApp();
  const std::string current = running.empty() ? proven : appVersion(running);
  if (Result<void> recorded = state.lifecycle.activate(version, state.clock->wallNow()); !recorded) {
    logLine("Update: %v", recorded.error());
    return;
  }
  reachStep(state, "activated");
  logLine("Update %s \u2192 %s, Neustart", current, version);
  state.agent.restart();
  reachStep(state, "restarted");
  beginProbation(state, version);
  state.tasks.start(
      [&state, version, proven](StopToken token) { cleanupOld(state, version, proven, token); });
  const std::string text = formatText(state.texts.at(Message::updok), version);
  setStatus(state, text);
  notify(state, text);
}
