#include "agent/probation.h"

#include "agent/failed_versions.h"
#include "base/text_format.h"
#include "core/launcher_log.h"

namespace {

// The failure has been decided (and only once): records it, logs it and tells the user.
void takeBack(LauncherState& state, const std::string& version, const std::string& reason) {
  // When the record cannot be written the version stays failed in memory: it is not started again
  // until the launcher's end.
  Result<void> recorded = recordFailedVersion(state.dataDir, version, reason);
  logLine("Update %s zur\u00fcckgenommen: %s", version, reason);
  if (!recorded) logLine("Update: %v", recorded.error());
  const std::string text = formatText(state.texts.at("updback"), version);
  setStatus(state, text);
  notify(state, text);
}

const char* const kNeverReady = "nicht bereit geworden";

}  // namespace

std::set<std::string> versionsThatFailed(const LauncherState& state) {
  std::set<std::string> versions = failedVersions(state.dataDir);
  versions.merge(state.activation.failed());
  return versions;
}

std::set<std::string> versionsNotToStart(const LauncherState& state) {
  std::set<std::string> versions = versionsThatFailed(state);
  if (std::string pending = state.activation.pending(); !pending.empty()) versions.insert(pending);
  return versions;
}

void probationRunReady(LauncherState& state, const std::string& version) {
  state.activation.markReady(version);
}

bool probationRunEnded(LauncherState& state, const std::string& version, const Result<void>& result) {
  const int ends = state.activation.countEnd(version);
  if (ends <= state.fixed.probationEnds || !state.activation.fail(version)) return false;
  takeBack(state, version, formatText("%d-mal beendet (%v)", ends, result));
  return true;
}

void probationRunNeverReady(LauncherState& state, const std::string& version) {
  if (!state.activation.failUnready(version)) return;
  takeBack(state, version, kNeverReady);
  state.agent.restart();
}

void watchProbation(LauncherState& state, const std::string& version, std::stop_token token) {
  if (!state.clock->pauseFor(token, state.fixed.probationTime)) return;
  if (state.activation.conclude(version) != ActivationState::Verdict::failed) return;
  takeBack(state, version, kNeverReady);
  state.agent.restart();
}
