#pragma once

#include <string>
#include <vector>

#include "base/error.h"

// The record that marks a version folder of the data folder complete. It is written and flushed
// last, once everything the archive held is on the disk, so a folder without it is an
// installation that a crash or a power cut interrupted, never one to run.
inline constexpr const char* kInstallRecord = ".installed.json";

// How a folder was built when not by extracting its whole archive: from the files of which
// installed versions, and by the archive's index of which SHA-256 digest (hexadecimal).
struct BuiltFromChanges {
  std::vector<std::string> versions;
  std::string indexSha256;
};

// Writes the record into folder, naming the version and the SHA-256 digest (hexadecimal) of the
// archive it came from (and how it was built from changes, when it was), and flushes it and the
// folder to the disk.
[[nodiscard]] Result<void> writeInstallRecord(const std::string& folder, const std::string& version,
                                              const std::string& sha256,
                                              const BuiltFromChanges* changes = nullptr);
