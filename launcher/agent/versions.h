#pragma once

#include <set>
#include <string>
#include <string_view>

// Whether dotted version number a is strictly newer than b. Components compare as signed 64-bit
// numbers, held at the range's limits; a component that is not an optional sign and digits
// reads as 0, and so does a missing one. Against an empty b, any non-empty a is newer.
bool newer(std::string_view a, std::string_view b);

// The text member "version" of a folder's package.json (name matched without regard to case);
// empty when there is none.
std::string packageVersion(const std::string& folder);

// Whether the folder holds src/server.js, which the agent is started with.
bool hasServerScript(const std::string& folder);

// The version of an app folder: its packageVersion, provided it has its server script. Empty
// when the folder is not a valid app folder.
std::string appVersion(const std::string& folder);

// The version of a version folder in the data folder: its appVersion, provided the folder's
// install record names the same version, which only a complete installation has. Empty
// otherwise.
std::string installedVersion(const std::string& folder);

// The app folder to run: the newest valid one among the installation's own folder "app" (valid
// when it has an appVersion) and the installed versions in the folder "app" of the data folder
// (valid when they have an installedVersion; those whose names end in ".tmp" are never taken:
// they are installations in progress or their leftovers, nor are those whose versions are among
// skipped: versions that failed, or whose activation waits). Only a strictly newer version wins,
// so among equal versions the installation's own, then the first by name, is taken. When nothing
// is valid the installation's own folder is returned all the same.
std::string pickApp(const std::string& agentDir, const std::string& dataDir,
                    const std::set<std::string>& skipped = {});
