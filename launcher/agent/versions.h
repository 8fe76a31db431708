#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/version_order.h"

// The text member "version" of a folder's package.json (name matched without regard to case);
// empty when there is none.
std::string packageVersion(const std::string& folder);

// Whether the folder holds src/server.js, which the agent is started with.
bool hasServerScript(const std::string& folder);

// The version of an app folder: its packageVersion, provided it has its server script. Empty
// when the folder is not a valid app folder.
std::string appVersion(const std::string& folder);

// The version of a version folder in the data folder: its appVersion, provided the folder is
// named after that version. An installation renames its folder into place only once its content
// and record are on the disk, so a folder named after its version is complete, whoever made it;
// and a folder whose package reports another version than its name is never taken for either.
// Empty otherwise.
std::string installedVersion(const std::string& folder);

// The versions complete in the folder "app" of the data folder (see installedVersion); folders
// whose names end in ".tmp" are installations in progress or their leftovers.
std::vector<std::string> installedVersions(const std::string& dataDir);

// The version of the installation's own folder "app".
std::string ownVersion(const std::string& agentDir);

// Whether a version may be started (the update lifecycle says).
using RunAllowed = std::function<bool(const std::string& version)>;

// The app folder to run: the newest valid one among the installation's own folder "app" (valid
// when it has an appVersion) and the installed versions of the data folder that allowed admits.
// Only a strictly newer version wins, so among equal versions the installation's own, then the
// first by name, is taken. When nothing is valid the installation's own folder is returned all
// the same.
std::string pickApp(const std::string& agentDir, const std::string& dataDir, const RunAllowed& allowed);
