#include "update/retention.h"

#include <algorithm>

#include "agent/versions.h"
#include "platform/native_paths.h"

std::vector<std::string> versionsToRemove(const std::vector<FolderEntry>& entries,
                                          const std::string& installed, const std::string& previous) {
  std::vector<std::string> versions;
  for (const FolderEntry& entry : entries) {
    if (entry.isFolder && !entry.name.ends_with(".tmp")) versions.push_back(entry.name);
  }
  std::stable_sort(versions.begin(), versions.end(),
                   [](const std::string& a, const std::string& b) { return newer(a, b); });
  std::vector<std::string> removed;
  for (std::size_t i = 2; i < versions.size(); ++i) {
    if (versions[i] != installed && versions[i] != previous) removed.push_back(versions[i]);
  }
  return removed;
}

void cleanupOld(const LauncherState& state, const std::string& installed, const std::string& previous,
                std::stop_token token) {
  if (!state.clock->pauseFor(token, state.fixed.retentionPause)) return;
  const std::string apps = joinPath({state.dataDir, "app"});
  for (const std::string& version : versionsToRemove(listFolder(apps), installed, previous)) {
    ignoreError(removeTree(joinPath({apps, version})));
  }
}
