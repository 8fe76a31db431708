#include "update/zip_directory_end.h"

#include <algorithm>
#include <optional>
#include <string>

#include "update/zip_layout.h"

using namespace zipLayout;

namespace {

constexpr const char* notZip = "zip: not a valid zip file";

// A directory of so many entries cannot fit in so many bytes: the count lies.
bool countFits(std::uint64_t entryCount, std::uint64_t directorySize) {
  return entryCount <= directorySize / centralHeaderSize;
}

// Whether the comment of the end record at recordOffset ends where the file ends: the signature's
// bytes inside a comment do not pass for the record.
bool commentEndsTheFile(const char* record, std::uint64_t recordOffset, std::uint64_t fileSize) {
  return fileSize - recordOffset == endSize + le16(record + 20);
}

// The place the end record at recordOffset gives, when the record agrees with itself: a single-disk
// archive whose directory lies before the record and can hold its entries.
std::optional<ZipDirectoryPlace> placeOfEndRecord(const char* record, std::uint64_t recordOffset) {
  std::uint16_t disk = le16(record + 4), directoryDisk = le16(record + 6);
  std::uint16_t entriesOnDisk = le16(record + 8), entries = le16(record + 10);
  ZipDirectoryPlace place{le32(record + 16), le32(record + 12), entries};
  if (disk != 0 || directoryDisk != 0 || entriesOnDisk != entries) return std::nullopt;
  if (!fits(place.offset, place.size, recordOffset) || !countFits(place.entryCount, place.size))
    return std::nullopt;
  return place;
}

// Whether a ZIP64 locator stands right before the end record.
[[nodiscard]] Result<bool> hasZip64Locator(ByteSource& source, std::uint64_t endOffset) {
  if (endOffset < zip64LocatorSize) return false;
  char signature[4];
  if (Result<void> s = readExactly(source, endOffset - zip64LocatorSize, signature, 4, notZip); !s) return fail(s.error());
  return le32(signature) == zip64LocatorSignature;
}

// The place the ZIP64 end record gives, through the locator before the end record at endOffset.
[[nodiscard]] Result<ZipDirectoryPlace> zip64Place(ByteSource& source, std::uint64_t endOffset) {
  std::uint64_t locatorOffset = endOffset - zip64LocatorSize;
  char locator[zip64LocatorSize];
  if (Result<void> s = readExactly(source, locatorOffset, locator, sizeof locator, notZip); !s) return fail(s.error());
  std::uint64_t recordOffset = le64(locator + 8);
  if (le32(locator + 4) != 0 || le32(locator + 16) > 1 || !fits(recordOffset, zip64EndSize, locatorOffset))
    return fail(notZip);
  char record[zip64EndSize];
  if (Result<void> s = readExactly(source, recordOffset, record, sizeof record, notZip); !s) return fail(s.error());
  ZipDirectoryPlace place{le64(record + 48), le64(record + 40), le64(record + 32)};
  if (le32(record) != zip64EndSignature || le32(record + 16) != 0 || le32(record + 20) != 0 ||
      le64(record + 24) != place.entryCount)
    return fail(notZip);
  if (!fits(place.offset, place.size, recordOffset) || !countFits(place.entryCount, place.size))
    return fail("zip: invalid central directory");
  return place;
}

}  // namespace

[[nodiscard]] Result<ZipDirectoryPlace> findCentralDirectory(ByteSource& source) {
  std::uint64_t fileSize = source.size();
  if (fileSize < endSize) return fail(notZip);
  // The end record and the longest comment that may follow it.
  std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, endSize + maxCommentSize);
  std::uint64_t tailOffset = fileSize - tailSize;
  std::string tail(tailSize, '\0');
  if (Result<void> s = readExactly(source, tailOffset, tail.data(), tail.size(), notZip); !s) return fail(s.error());
  // Search backwards: the signature's bytes may also stand inside the comment.
  for (std::size_t i = tail.size() - endSize + 1; i-- > 0;) {
    const char* record = tail.data() + i;
    std::uint64_t endOffset = tailOffset + i;
    if (le32(record) != endSignature || !commentEndsTheFile(record, endOffset, fileSize)) continue;
    Result<bool> zip64 = hasZip64Locator(source, endOffset);
    if (!zip64) return fail(zip64.error());
    if (*zip64) return zip64Place(source, endOffset);
    if (auto place = placeOfEndRecord(record, endOffset)) return *place;
  }
  return fail(notZip);
}
