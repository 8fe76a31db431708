#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "update/archive_index.h"

// One entry as zipBuilder writes it. The helpers fill in a sound entry; tests then bend its fields.
struct BuilderEntry {
  std::string name;
  std::string stored;  // the bytes after the local header
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t compressedSize = 0;  // as the central directory says
  std::uint32_t size = 0;
  std::optional<std::uint32_t> localHeaderOffset;  // where it is written, unless given
  std::string extra;                               // the central directory's extra field
  std::uint16_t versionMadeBy = 3 << 8;
  std::uint32_t externalAttributes = 0100644u << 16;
};

BuilderEntry storedEntry(std::string name, std::string content);
BuilderEntry deflatedEntry(std::string name, std::string content);
// Raw deflate data of content.
std::string deflateRaw(const std::string& content);

// The end records; unset fields take the values the entries give.
struct BuilderEnd {
  std::optional<std::uint64_t> entryCount;
  std::optional<std::uint64_t> directorySize;
  std::optional<std::uint64_t> directoryOffset;
  std::int64_t directoryOffsetShift = 0;  // added to the offset the end records give
  std::uint16_t disk = 0;
  std::string comment;
  std::optional<std::uint16_t> commentSize;
  bool zip64 = false;  // ZIP64 end record and locator, 32-bit fields all 0xFFFF...
  std::optional<std::uint64_t> zip64RecordOffset;
};

// A whole archive: local headers with data, central directory, end records.
std::string buildZip(const std::vector<BuilderEntry>& entries, const BuilderEnd& end = {});

// The index of an archive's bytes as the publisher's tool makes it: each entry of its central
// directory with where it lies, its CRC-32 and its content's SHA-256.
ArchiveIndex archiveIndexOf(const std::string& archive);
