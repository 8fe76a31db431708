#pragma once

#include <cstdint>

#include "base/error.h"
#include "update/zip_reader.h"

// Where the central directory lies and how many entries it holds, from the end records.
struct ZipDirectoryPlace {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entryCount = 0;
};

// Finds the end record from the end of the source (it may be followed by a comment), and its ZIP64
// records where a ZIP64 locator stands before it.
[[nodiscard]] Result<ZipDirectoryPlace> findCentralDirectory(ByteSource& source);
