#include "agent/probation.h"

#include <nlohmann/json.hpp>

#include "agent/failed_versions.h"
#include "agent/versions.h"
#include "base/text_format.h"
#include "core/launcher_log.h"
#include "platform/files.h"
#include "platform/native_paths.h"

namespace {

// The record of the probation under way, in the data folder: {"version": ...}.
constexpr const char* kProbationRecord = "probation.json";

std::string probationRecordPath(const LauncherState& state) {
  return joinPath({state.dataDir, kProbationRecord});
}

// Written whole under another name first, so that a power cut leaves no half record.
void recordProbation(const LauncherState& state, const std::string& version) {
  const std::string path = probationRecordPath(state);
  const std::string text =
      nlohmann::json{{"version", version}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  Result<void> written = writeFileFlushed(path + ".tmp", text + "\n");
  if (written) written = renameReplacing(path + ".tmp", path);
  if (!written) logLine("Update: %v", written.error());
}

std::string recordedProbation(const LauncherState& state) {
  Result<std::string> text = readFile(probationRecordPath(state));
  if (!text) return "";
  nlohmann::json record = nlohmann::json::parse(*text, nullptr, false);
  if (!record.is_object() || !record.contains("version") || !record["version"].is_string()) return "";
  return record["version"].get<std::string>();
}

// Only a record of version goes: the next activation's record may have taken its place already.
void dropProbationRecord(const LauncherState& state, const std::string& version) {
  if (recordedProbation(state) == version) ignoreError(removeFile(probationRecordPath(state)));
}

// The failure has been decided (and only once): records it, logs it and tells the user. The
// caller then restarts the agent if it still runs the version, and only then ends the probation.
void takeBack(LauncherState& state, const std::string& version, const std::string& reason) {
  // When the record cannot be written the version stays failed in memory: it is not started again
  // until the launcher's end.
  Result<void> recorded = recordFailedVersion(state.dataDir, version, reason);
  dropProbationRecord(state, version);
  logLine("Update %s zur\u00fcckgenommen: %s", version, reason);
  if (!recorded) logLine("Update: %v", recorded.error());
  const std::string text = formatText(state.texts.at("updback"), version);
  setStatus(state, text);
  notify(state, text);
}

// A version none of whose runs became ready: its agent may run still, and is restarted with the
// version before it before another version's activation may restart it.
void takeBackUnready(LauncherState& state, const std::string& version) {
  takeBack(state, version, "nicht bereit geworden");
  state.agent.restart();
  state.activation.takenBack(version);
}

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
  state.activation.takenBack(version);
  return true;
}

void probationRunNeverReady(LauncherState& state, const std::string& version) {
  if (state.activation.failUnready(version)) takeBackUnready(state, version);
}

void beginProbation(LauncherState& state, const std::string& version) {
  recordProbation(state, version);
  state.tasks.start([&state, version](std::stop_token token) { watchProbation(state, version, token); });
}

void resumeProbation(LauncherState& state) {
  const std::string version = recordedProbation(state);
  if (version.empty()) return;
  const std::string next = pickApp(state.agentDir, state.dataDir, versionsNotToStart(state));
  if (installedVersion(next) != version || !state.activation.resume(version)) {
    dropProbationRecord(state, version);
    return;
  }
  logLine("Update %s: Probezeit l\u00e4uft weiter", version);
  beginProbation(state, version);
}

void watchProbation(LauncherState& state, const std::string& version, std::stop_token token) {
  if (!state.clock->pauseFor(token, state.fixed.probationTime)) return;
  switch (state.activation.conclude(version)) {
    case ActivationState::Verdict::none:
      return;
    case ActivationState::Verdict::passed:
      dropProbationRecord(state, version);
      return;
    case ActivationState::Verdict::failed:
      takeBackUnready(state, version);
      return;
  }
}
