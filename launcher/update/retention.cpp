/*
 * Chooses which installed versions are old enough to delete, and deletes them after a pause.
 * versionsToRemove works on its arguments alone, while cleanupOld supplies the folder listing and
 * the failed versions from the lifecycle record, removes the folders and then updates that record.
 */
#include "update/retention.h"

#include <algorithm>

#include "agent/versions.h"
#include "platform/native_paths.h"

std::vector<std::string> versionsToRemove(const std::vector<FolderEntry>& entries,
                                          const std::string& installed, const std::string& previous,
                                          const std::set<std::string>& failed) {
  std::vector<std::string> versions;
  for (const FolderEntry& entry : entries) {
    if (entry.isFolder && !entry.name.ends_with(".tmp")) versions.push_back(entry.name);
  }
  std::stable_sort(versions.begin(), versions.end(),
                   [](const std::string& a, const std::string& b) { return newer(a, b); });
  std::vector<std::string> removed;
  std::size_t place = 0;
  bool rollbackSeen = false;
  for (const std::string& version : versions) {
    const bool named = version == installed || version == previous;
    // A failed version takes none of the two places and cannot become the rollback target, unless
    // it is named.
    if (failed.contains(version) && !named) {
      removed.push_back(version);
      continue;
    }
    const bool rollback = !rollbackSeen && newer(installed, version);
    rollbackSeen = rollbackSeen || rollback;
    // The place is counted first, so named versions use one up too. With 1.5, 1.4, 1.3, 1.2 and
    // 1.1 present and 1.3 installed, the first two stay by place, 1.3 by name and 1.2 as rollback;
    // 1.1 goes.
    if (place++ >= 2 && !named && !rollback) removed.push_back(version);
  }
  return removed;
}

void cleanupOld(LauncherState& state, const std::string& installed, const std::string& previous,
                StopToken token) {
  if (!state.clock->pauseFor(token, state.fixed.retentionPause)) return;
  const std::string apps = joinPath({state.dataDir, "app"});
  std::set<std::string> failed;
  std::set<std::string> kept;
  for (const auto& [version, v] : state.lifecycle.record().versions) {
    if (v.stage == VersionStage::failed) failed.insert(version);
    if (v.stage == VersionStage::pending || v.stage == VersionStage::probation) kept.insert(version);
  }
  for (const std::string& version : versionsToRemove(listFolder(apps), installed, previous, failed)) {
    // A version that became pending or went on probation since is no old version.
    if (!kept.contains(version)) ignoreError(removeTree(joinPath({apps, version})));
  }
  state.lifecycle.forgetRemoved(installedVersions(state.dataDir));
}
