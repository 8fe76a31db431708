#pragma once

#include <set>
#include <string>
#include <vector>

#include "base/stop.h"
#include "core/launcher_state.h"
#include "platform/files.h"

// The installed versions to delete from a listing of the folder of installed versions: among the
// folders whose names do not end in ".tmp" and that did not fail, sorted newest first, the first
// two stay, and so does the newest one older than installed (what a rollback of installed
// starts); those named exactly installed or previous stay too. Other versions that failed are
// deleted.
// Files are never named.
std::vector<std::string> versionsToRemove(const std::vector<FolderEntry>& entries,
                                          const std::string& installed, const std::string& previous,
                                          const std::set<std::string>& failed = {});

// After an update was activated: waits the retention pause on the state's clock, then deletes the
// versions that versionsToRemove names from the data folder's "app", with the versions that
// failed so far, but never one that is pending or on probation. previous is the rollback target:
// the last proven version. Failures are ignored; nothing is reported. A stop during the pause
// removes nothing.
void cleanupOld(LauncherState& state, const std::string& installed, const std::string& previous,
                StopToken token);
