/*
 * Works out the launcher's folders from the executable's location and the per-user data folder,
 * then creates those that later code writes to.
 */
#include "core/folders.h"

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/native_paths.h"

namespace {

std::string ownFolder() {
  std::optional<std::string> exe = ownExecutablePath();
  if (!exe) return ".";
  // The executable's own name is one element; ".." drops it lexically.
  return joinPath({*exe, ".."});
}

}  // namespace

FolderLayout settleFolders() {
  FolderLayout layout;
  layout.agentDir = ownFolder();
  layout.dataDir = perUserDataDir();
  layout.portable = statReadable(joinPath({layout.agentDir, "portable.txt"}));
  // Portable mode replaces the per-user folder before the paths below are derived from it, so the
  // agent's data lands in data/data.
  if (layout.portable) layout.dataDir = joinPath({layout.agentDir, "data"});
  layout.logDir = joinPath({layout.dataDir, "logs"});
  ignoreError(createFolders(layout.logDir));
  ignoreError(createFolders(joinPath({layout.dataDir, "data"})));
  return layout;
}
