/*
 * Reads one record of a ZIP central directory into a ZipEntry. readCentralEntry takes the fixed
 * header first, because its lengths give the size of the whole record, then the name and extra
 * field in one read. applyZip64 widens the sizes and offset where needed, and isFolderEntry
 * settles the kind. A caller walks the directory by passing each result's next as the following
 * offset.
 */
#include "update/zip_central_entry.h"

#include <string>

#include "update/zip_layout.h"

using namespace zipLayout;

namespace {

constexpr const char* badDirectory = "zip: invalid central directory";
constexpr std::uint16_t zip64ExtraId = 0x0001;

// The extra field's ZIP64 data, whose 8-byte values stand for the 32-bit fields that read
// 0xFFFFFFFF, in the order size, compressed size, local header offset. Empty when there is none.
std::string_view zip64Extra(std::string_view extra) {
  // The field is a run of blocks, each with a 2-byte id, a 2-byte length and that many bytes of
  // data.
  while (extra.size() >= 4) {
    std::uint16_t id = le16(extra.data()), length = le16(extra.data() + 2);
    extra.remove_prefix(4);
    // A block that claims more than is left ends the search as if there were no ZIP64 data, which
    // is an error only when a field needs it.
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
    // A field without the marker has no value in the block and must not consume one. If only the
    // offset is marked, the first 8 bytes are the offset.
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
  // The high byte names the system: 0x0314 gives 3, Unix.
  switch (versionMadeBy >> 8) {
    case 0:   // MS-DOS
    case 11:  // NTFS
    case 14:  // VFAT
      return (externalAttributes & 0x10) != 0;
    case 3:   // Unix
    case 19:  // macOS
      // The mode sits in the upper 16 bits: 0x41ED0000 gives octal 040755, whose type bits 0040000
      // mean a directory.
      return ((externalAttributes >> 16) & 0170000) == 0040000;
    default:
      return false;
  }
}

[[nodiscard]] Result<ZipCentralEntry> readCentralEntry(ByteSource& source, std::uint64_t offset,
                                         std::uint64_t directoryEnd) {
  char header[centralHeaderSize];
  if (!fits(offset, sizeof header, directoryEnd)) return fail(badDirectory);
  if (Result<void> s = readExactly(source, offset, header, sizeof header, badDirectory); !s) return fail(s.error());
  if (le32(header) != centralHeaderSignature) return fail(badDirectory);
  std::size_t nameSize = le16(header + 28), extraSize = le16(header + 30), commentSize = le16(header + 32);
  std::uint64_t recordSize = sizeof header + nameSize + extraSize + commentSize;
  // This second test also covers the comment, which is never read but which next skips.
  if (!fits(offset, recordSize, directoryEnd)) return fail(badDirectory);

  std::string nameAndExtra(nameSize + extraSize, '\0');
  if (Result<void> s =
          readExactly(source, offset + sizeof header, nameAndExtra.data(), nameAndExtra.size(), badDirectory); !s)
    return fail(s.error());
  ZipCentralEntry result;
  ZipEntry& entry = result.entry;
  entry.name = nameAndExtra.substr(0, nameSize);
  entry.method = le16(header + 10);
  entry.crc32 = le32(header + 16);
  entry.compressedSize = le32(header + 20);
  entry.size = le32(header + 24);
  entry.localHeaderOffset = le32(header + 42);
  // This must follow the assignments above, as it looks for the marker in the fields already
  // stored.
  if (Result<void> s = applyZip64(entry, std::string_view(nameAndExtra).substr(nameSize)); !s) return fail(s.error());
  entry.isFolder = isFolderEntry(entry.name, le16(header + 4), le32(header + 38));
  result.next = offset + recordSize;
  return result;
}
