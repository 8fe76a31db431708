#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "zip/zip_reader.h"

// The records of a ZIP archive as they lie in the file: the fixed layout of each record, the end
// records that say where the central directory lies, and the central directory's entries.

// The fixed parts of the archive's records: signatures, sizes and little-endian fields.
namespace zipLayout {

constexpr std::uint32_t localHeaderSignature = 0x04034b50;
constexpr std::uint32_t centralHeaderSignature = 0x02014b50;
constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::uint32_t zip64EndSignature = 0x06064b50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;

constexpr std::size_t localHeaderSize = 30;
constexpr std::size_t centralHeaderSize = 46;
constexpr std::size_t endSize = 22;
constexpr std::size_t zip64EndSize = 56;
constexpr std::size_t zip64LocatorSize = 20;
constexpr std::size_t maxCommentSize = 65535;

// A 32-bit size or offset of this value stands for one in the ZIP64 records.
constexpr std::uint32_t zip64Marker = 0xFFFFFFFF;

inline std::uint16_t le16(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

inline std::uint32_t le32(const char* p) {
  return static_cast<std::uint32_t>(le16(p)) | (static_cast<std::uint32_t>(le16(p + 2)) << 16);
}

inline std::uint64_t le64(const char* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// Whether [offset, offset + length) lies within [0, limit), without overflowing.
inline bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t limit) {
  return offset <= limit && length <= limit - offset;
}

// Exactly n bytes from offset; a source that ends before gives shortText.
[[nodiscard]] Result<void> readExactly(ByteSource& source, std::uint64_t offset, char* buffer, std::size_t n,
                                       const char* shortText);

}  // namespace zipLayout

// Where the central directory lies and how many entries it holds, from the end records.
struct ZipDirectoryPlace {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entryCount = 0;
};

// Finds the end record from the end of the source (it may be followed by a comment), and its ZIP64
// records where a ZIP64 locator stands before it.
[[nodiscard]] Result<ZipDirectoryPlace> findCentralDirectory(ByteSource& source);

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
