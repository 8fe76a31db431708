#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

// What the manifest states about an archive, read from the file itself.
struct ArchiveFacts {
  std::int64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

[[nodiscard]] Result<ArchiveFacts> measureArchive(const std::string& path);
