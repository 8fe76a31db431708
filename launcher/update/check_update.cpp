#include "update/check_update.h"

#include <algorithm>

#include "agent/keep_awake.h"
#include "agent/versions.h"
#include "base/tasks.h"
#include "base/text_format.h"
#include "core/launcher_log.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/native_paths.h"
#include "update/activation.h"
#include "update/archive_download.h"
#include "update/download_report.h"
#include "update/fetch_app.h"
#include "update/list_proof.h"
#include "update/rollout.h"

namespace {

// The list's body, of which no more than the limit is read.
[[nodiscard]] Result<std::string> fetchList(const FixedValues& fixed) {
  std::string body;
  // The body of any other answer than 200 is never read.
  Result<int> status = httpGet(fixed.versionListURL, fixed.listTimeout, firstBytesInto(body, fixed.listLimit),
                               [](const AnswerHead& head) { return head.status == 200; });
  if (!status) return fail(status.error());
  if (*status != 200) return fail(formatText("Versionsliste HTTP %d", *status));
  return body;
}

// The newest version that the launcher runs or has taken on: the running one, or the one on
// probation, or pending, the one whose activation waits.
std::string newestTaken(const LauncherState& state, const std::string& pending) {
  std::string newest = appVersion(state.agent.currentApp());
  for (const std::string& taken : {state.lifecycle.onProbation(), pending}) {
    if (newer(taken, newest)) newest = taken;
  }
  return newest;
}

// What earlier installations left behind when the launcher ended on the way: archives,
// extractions and folders moved aside, all named *.tmp. Only a check installs, and checks run one
// at a time, so none of them is in use.
void removeLeftovers(const std::string& apps) {
  for (const FolderEntry& entry : listFolder(apps)) {
    if (entry.name.ends_with(".tmp")) ignoreError(removeTree(joinPath({apps, entry.name})));
  }
}

// Whether the staged release of offer has reached this PC. A PC not yet in the stage logs so
// once per version.
bool inStage(LauncherState& state, const Manifest& offer) {
  UpdateGate::Memory& memory = state.updates.memory();
  if (memory.installationId.empty()) {
    InstallationId drawn = installationId(state.dataDir);
    if (!drawn.kept) logLine("Update: %v", drawn.kept.error());
    memory.installationId = drawn.id;
  }
  if (inRollout(memory.installationId, offer.version, offer.rollout)) return true;
  if (memory.toldNotStaged != offer.version)
    logLine("Update %s noch nicht freigegeben (Stufe %d %%)", offer.version, offer.rollout);
  memory.toldNotStaged = offer.version;
  return false;
}

// Partial downloads that nothing will resume: of versions that the list no longer offers, and
// of the offered one once it is installed.
void removeStalePartials(const std::string& apps, const std::string& offered) {
  for (const FolderEntry& entry : listFolder(apps)) {
    const std::string version = partialDownloadVersion(entry.name);
    if (!version.empty() && version != offered) ignoreError(removeFile(joinPath({apps, entry.name})));
  }
  const std::string target = joinPath({apps, offered});
  if (installedVersion(target) == offered) removePartialDownload(partialDownloadOf(target));
}

// What the offered version may be built from: the index the list names, and the folders of the
// complete versions here, the running one first, then the others from the newest down, then the
// installation's own.
DeltaBasis deltaBasis(const LauncherState& state, const Manifest& offer) {
  std::vector<std::string> installed = installedVersions(state.dataDir);
  std::ranges::sort(installed, [](const std::string& a, const std::string& b) { return newer(a, b); });
  std::vector<std::string> folders{state.agent.currentApp()};
  for (const std::string& version : installed) folders.push_back(joinPath({state.dataDir, "app", version}));
  folders.push_back(joinPath({state.agentDir, "app"}));
  DeltaBasis basis{offer.index, {}};
  for (const std::string& folder : folders) {
    // No agent has run yet: no running folder.
    if (folder.empty()) continue;
    const std::string clean = cleanPath(folder);
    if (std::ranges::find(basis.folders, clean) == basis.folders.end()) basis.folders.push_back(clean);
  }
  return basis;
}

// The check itself, while no other runs.
[[nodiscard]] Result<CheckOutcome> checkUpdateAlone(LauncherState& state, StopToken token, CheckKind kind) {
  const FixedValues& fixed = state.fixed;
  removeLeftovers(joinPath({state.dataDir, "app"}));
  Result<std::vector<std::string>> keys = trustedKeys(fixed.updatePublicKey);
  if (!keys) return fail(keys.error());
  Result<std::string> body = fetchList(fixed);
  if (!body) return fail(body.error());
  Result<ProvenList> list = proveList(*body, *keys, state.lifecycle.listTrust(), state.clock->wallNow());
  if (!list) return fail(list.error());
  // Kept even when the record cannot be written: this launcher's life goes on refusing older lists.
  if (Result<void> kept = state.lifecycle.acceptList(list->offer.serial, list->offer.revokedKeys); !kept)
    logLine("Update: %v", kept.error());
  const Manifest& offer = list->offer;
  removeStalePartials(joinPath({state.dataDir, "app"}), offer.version);
  const std::string pending = pendingVersion(state);
  if (offer.version == pending && state.lifecycle.waiterRuns())
    return CheckOutcome{.version = offer.version, .waits = true};
  if (offer.version != pending && !newer(offer.version, newestTaken(state, pending))) return CheckOutcome{};
  if (kind == CheckKind::periodic && offer.version != pending && !inStage(state, offer))
    return CheckOutcome{.notStaged = true};
  const UpdateLifecycle::OfferVerdict verdict =
      state.lifecycle.judgeOffer(offer.version, state.clock->wallNow());
  if (verdict.offer == UpdateLifecycle::Offer::barred)
    return CheckOutcome{.version = offer.version,
                        .barredUntil = verdict.retryAt,
                        .barredFor = verdict.reason,
                        .barred = true};
  if (verdict.offer == UpdateLifecycle::Offer::secondTry)
    logLine("Update %s: zweiter Versuch nach dem Fehlschlag", offer.version);
  const std::string target = joinPath({state.dataDir, "app", offer.version});
  if (installedVersion(target) != offer.version) {
    const DownloadReport report(state, offer.version);
    const InstallContext context{
        fixed,
        [&state, token](std::chrono::milliseconds pause) { return state.clock->pauseFor(token, pause); },
        state.installStepReached, report.events()};
    Result<void> installed = fetchApp(context, offer.version, offer.zip, offer.sha256, offer.size, target,
                                      deltaBasis(state, offer));
    if (!installed) {
      // The status entry showed the download: it must not go on saying so.
      if (report.shown()) setStatus(state, state.texts.at(Message::upderr));
      return fail(installed.error());
    }
  }
  const bool activated = activateWhenIdle(state, offer.version, [&fixed] { return agentPrinting(fixed); });
  return CheckOutcome{.version = offer.version, .waits = !activated};
}

}  // namespace

Result<CheckOutcome> checkUpdate(LauncherState& state, StopToken token, CheckKind kind) {
  return state.updates.joinOrRun([&state, token, kind] { return checkUpdateAlone(state, token, kind); });
}
