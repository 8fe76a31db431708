#pragma once

#include <set>
#include <string>

#include "base/error.h"

// The versions that failed after an update and were taken back, kept in the data folder so that
// they are never started or installed again, also after the launcher's restart.
inline constexpr const char* kFailedVersions = "failed-versions.json";

// The versions that the data folder's record names; none when there is no readable record.
std::set<std::string> failedVersions(const std::string& dataDir);

// Adds version, with why it failed, to the data folder's record. The record is replaced whole
// and flushed to the disk, so that a power cut leaves the old record or the new one.
[[nodiscard]] Result<void> recordFailedVersion(const std::string& dataDir, const std::string& version,
                                               const std::string& reason);
