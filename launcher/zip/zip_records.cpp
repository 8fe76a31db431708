#include "zip/zip_records.h"

#include <algorithm>
#include <optional>
#include <string>

namespace zipLayout {

[[nodiscard]] Result<void> readExactly(ByteSource& source, std::uint64_t offset, char* buffer, std::size_t n,
                                       const char* shortText) {
  Result<std::size_t> got = source.readAt(offset, buffer, n);
  if (!got) return fail(got.error());
  if (*got != n) return fail(Error{shortText});
  return {};
}

}  // namespace zipLayout

using namespace zipLayout;

// The end records.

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
  if (Result<void> s = readExactly(source, endOffset - zip64LocatorSize, signature, 4, notZip); !s)
    return fail(s.error());
  return le32(signature) == zip64LocatorSignature;
}

// The place the ZIP64 end record gives, through the locator before the end record at endOffset.
[[nodiscard]] Result<ZipDirectoryPlace> zip64Place(ByteSource& source, std::uint64_t endOffset) {
  std::uint64_t locatorOffset = endOffset - zip64LocatorSize;
  char locator[zip64LocatorSize];
  if (Result<void> s = readExactly(source, locatorOffset, locator, sizeof locator, notZip); !s)
    return fail(s.error());
  std::uint64_t recordOffset = le64(locator + 8);
  if (le32(locator + 4) != 0 || le32(locator + 16) > 1 || !fits(recordOffset, zip64EndSize, locatorOffset))
    return fail(notZip);
  char record[zip64EndSize];
  if (Result<void> s = readExactly(source, recordOffset, record, sizeof record, notZip); !s)
    return fail(s.error());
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
  if (Result<void> s = readExactly(source, tailOffset, tail.data(), tail.size(), notZip); !s)
    return fail(s.error());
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

// The central directory's entries.

namespace {

constexpr const char* badDirectory = "zip: invalid central directory";
constexpr std::uint16_t zip64ExtraId = 0x0001;

// The extra field's ZIP64 data, whose 8-byte values stand for the 32-bit fields that read
// 0xFFFFFFFF, in the order size, compressed size, local header offset. Empty when there is none.
std::string_view zip64Extra(std::string_view extra) {
  while (extra.size() >= 4) {
    std::uint16_t id = le16(extra.data()), length = le16(extra.data() + 2);
    extra.remove_prefix(4);
    if (length > extra.size()) break;
    if (id == zip64ExtraId) return extra.substr(0, length);
    extra.remove_prefix(length);
  }
  return {};
}

// Replaces each field that reads 0xFFFFFFFF by its 8-byte value from the ZIP64 extra field.
[[nodiscard]] Result<void> applyZip64(ZipEntry& entry, std::string_view extra) {
  std::string_view values = zip64Extra(extra);
  for (std::uint64_t* field : {&entry.size, &entry.compressedSize, &entry.localHeaderOffset}) {
    if (*field != zip64Marker) continue;
    if (values.size() < 8) return fail(Error{"zip: invalid zip64 extra field"});
    *field = le64(values.data());
    values.remove_prefix(8);
  }
  return {};
}

}  // namespace

bool isFolderEntry(std::string_view name, std::uint16_t versionMadeBy, std::uint32_t externalAttributes) {
  if (name.ends_with('/')) return true;
  switch (versionMadeBy >> 8) {
    case 0:   // MS-DOS
    case 11:  // NTFS
    case 14:  // VFAT
      return (externalAttributes & 0x10) != 0;
    case 3:   // Unix
    case 19:  // macOS
      return ((externalAttributes >> 16) & 0170000) == 0040000;
    default:
      return false;
  }
}

[[nodiscard]] Result<ZipCentralEntry> readCentralEntry(ByteSource& source, std::uint64_t offset,
                                                       std::uint64_t directoryEnd) {
  char header[centralHeaderSize];
  if (!fits(offset, sizeof header, directoryEnd)) return fail(badDirectory);
  if (Result<void> s = readExactly(source, offset, header, sizeof header, badDirectory); !s)
    return fail(s.error());
  if (le32(header) != centralHeaderSignature) return fail(badDirectory);
  std::size_t nameSize = le16(header + 28), extraSize = le16(header + 30), commentSize = le16(header + 32);
  std::uint64_t recordSize = sizeof header + nameSize + extraSize + commentSize;
  if (!fits(offset, recordSize, directoryEnd)) return fail(badDirectory);

  std::string nameAndExtra(nameSize + extraSize, '\0');
  if (Result<void> s =
          readExactly(source, offset + sizeof header, nameAndExtra.data(), nameAndExtra.size(), badDirectory);
      !s)
    return fail(s.error());
  ZipCentralEntry result;
  ZipEntry& entry = result.entry;
  entry.name = nameAndExtra.substr(0, nameSize);
  entry.method = le16(header + 10);
  entry.crc32 = le32(header + 16);
  entry.compressedSize = le32(header + 20);
  entry.size = le32(header + 24);
  entry.localHeaderOffset = le32(header + 42);
  if (Result<void> s = applyZip64(entry, std::string_view(nameAndExtra).substr(nameSize)); !s)
    return fail(s.error());
  entry.isFolder = isFolderEntry(entry.name, le16(header + 4), le32(header + 38));
  result.next = offset + recordSize;
  return result;
}
