/*
 * Reads the versions of app folders and chooses the one to run. The checks build on each other:
 * packageVersion reads the package, appVersion also requires the server script, and
 * installedVersion also requires a matching folder name. Each signals failure with an empty
 * string, which callers must test before using the version. Folders are read afresh on each call,
 * as nothing is cached.
 */
#include "agent/versions.h"

#include <vector>

#include "base/json_record.h"
#include "platform/files.h"
#include "platform/native_paths.h"

std::string packageVersion(const std::string& folder) {
  Result<std::string> package = readFile(joinPath({folder, "package.json"}));
  if (!package) return "";
  std::string version;
  if (!decodeJsonRecord(*package, {{"Version", &version}})) return "";
  return version;
}

bool hasServerScript(const std::string& folder) {
  return statReadable(joinPath({folder, "src", "server.js"}));
}

std::string appVersion(const std::string& folder) {
  return hasServerScript(folder) ? packageVersion(folder) : "";
}

namespace {

// The last element of a path, whichever separator it uses.
std::string_view lastElement(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  // A path that ends in a separator gives an empty element, so installedVersion would reject that
  // folder.
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string installedVersion(const std::string& folder) {
  std::string version = appVersion(folder);
  if (version.empty() || lastElement(folder) != version) return "";
  return version;
}

std::vector<std::string> installedVersions(const std::string& dataDir) {
  std::vector<std::string> versions;
  const std::string installed = joinPath({dataDir, "app"});
  for (const FolderEntry& entry : listFolder(installed)) {
    if (!entry.isFolder || entry.name.ends_with(".tmp")) continue;
    std::string version = installedVersion(joinPath({installed, entry.name}));
    if (!version.empty()) versions.push_back(version);
  }
  return versions;
}

std::string ownVersion(const std::string& agentDir) { return appVersion(joinPath({agentDir, "app"})); }

std::string pickApp(const std::string& agentDir, const std::string& dataDir, const RunAllowed& allowed) {
  std::string best = joinPath({agentDir, "app"});
  // The installation's own folder is the starting candidate and is not put to allowed, so there is
  // something to return even when each installed version is refused.
  std::string bestVersion = appVersion(best);
  std::string installed = joinPath({dataDir, "app"});
  for (const FolderEntry& entry : listFolder(installed)) {
    if (!entry.isFolder || entry.name.ends_with(".tmp")) continue;
    std::string folder = joinPath({installed, entry.name});
    std::string version = installedVersion(folder);
    // With 1.2.0 as the own version, 1.3.0 allowed and 1.4.0 refused, 1.3.0 is picked. best and
    // bestVersion must change together, since later folders are compared with bestVersion.
    if (version.empty() || !allowed(version) || !newer(version, bestVersion)) continue;
    best = folder;
    bestVersion = version;
  }
  return best;
}
