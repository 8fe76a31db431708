#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// The index of a release's archive, which the publisher's tool writes beside it and the signed
// list names by its digest: for each entry of the archive's central directory, in its order, what
// the entry makes and where its bytes lie in the archive, so that a launcher can tell which files
// it holds already and fetch the others alone with Range requests.
struct IndexEntry {
  std::string path;  // as the archive stores it, "/" between its elements; a folder's ends in "/"
  std::int64_t size = 0;
  std::string sha256;       // of the file's content, 64 lower-case hexadecimal digits; "" for a folder
  std::int64_t offset = 0;  // of the entry's local header in the archive
  std::int64_t compressedSize = 0;  // of the data after the local header
  int method = 0;                   // 0 stored, 8 deflated
  std::uint32_t crc32 = 0;          // of the content, as the archive records it

  bool operator==(const IndexEntry&) const = default;
};

struct ArchiveIndex {
  std::int64_t archiveSize = 0;
  std::string archiveSha256;
  std::vector<IndexEntry> entries;
};

// The index's text: one JSON object, {"Archive": {"Size", "Sha256"}, "Entries": [{"Path", "Size",
// "Sha256", "Offset", "CompressedSize", "Method", "Crc32"}, ...]}, one entry to a line.
std::string archiveIndexText(const ArchiveIndex& index);

// The index from its text. Every member must be there with its type, sizes and offsets from 0,
// digests of 64 hexadecimal digits for files, a method of 0 or 8, a CRC-32 that fits 32 bits, and an entry's
// bytes within the archive; anything else makes the index unreadable ("Index unbrauchbar: <why>"). Paths are
// checked later, by the rules of an extraction.
[[nodiscard]] Result<ArchiveIndex> readArchiveIndex(std::string_view text);
