#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "update/zip_reader.h"

// An entry of the central directory and where the next one starts.
struct ZipCentralEntry {
  ZipEntry entry;
  std::uint64_t next = 0;
};

// Reads the entry at offset, which with its name, extra field and comment must end by directoryEnd.
[[nodiscard]] Result<ZipCentralEntry> readCentralEntry(ByteSource& source, std::uint64_t offset,
                                         std::uint64_t directoryEnd);

// Whether an entry is a folder: by a name that ends in "/", or by the folder bit of the system that
// made it (MS-DOS, NTFS and VFAT attributes; the file type of Unix and macOS modes).
bool isFolderEntry(std::string_view name, std::uint16_t versionMadeBy, std::uint32_t externalAttributes);
