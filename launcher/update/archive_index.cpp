/*
 * Turns an archive index into JSON text and back. Reading is strict: the archive's own size and
 * digest are taken first, because each entry is then checked against that size, and the first
 * entry that breaks a rule ends the reading with an error that names its position, counted from 0.
 * Writing checks nothing, so an index with bad values yields text that the reader refuses.
 */
#include "update/archive_index.h"

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/sha256.h"
#include "base/text_case.h"

namespace {

using Json = nlohmann::json;

std::unexpected<Error> unusable(const std::string& why) { return fail("Index unbrauchbar: " + why); }

// A member of object that is a whole number from 0; none otherwise.
std::optional<std::int64_t> countMember(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  // The parser holds whole numbers from 0 as unsigned, so one above INT64_MAX, such as
  // 9223372036854775808, is refused before the conversion to a signed value. A number written as
  // 1.0 counts as floating point and is refused above.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return std::nullopt;
  const std::int64_t value = it->get<std::int64_t>();
  if (value < 0) return std::nullopt;
  return value;
}

std::optional<std::string> textMember(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

[[nodiscard]] Result<IndexEntry> readEntry(const Json& json, std::size_t n, std::int64_t archiveSize) {
  const std::string where = "entry " + std::to_string(n);
  if (!json.is_object()) return unusable(where + " is not an object");
  const std::optional<std::string> path = textMember(json, "Path");
  const std::optional<std::string> sha256 = textMember(json, "Sha256");
  const std::optional<std::int64_t> size = countMember(json, "Size");
  const std::optional<std::int64_t> offset = countMember(json, "Offset");
  const std::optional<std::int64_t> compressed = countMember(json, "CompressedSize");
  const std::optional<std::int64_t> method = countMember(json, "Method");
  const std::optional<std::int64_t> crc32 = countMember(json, "Crc32");
  // The tests for presence come first, so that *crc32 is read only when it holds a value.
  if (!path || path->empty() || !sha256 || !size || !offset || !compressed || !method || !crc32 ||
      *crc32 > UINT32_MAX)
    return unusable(where + " lacks a member or has one of the wrong type");
  const bool folder = path->ends_with('/');
  // A folder must have an empty digest and size 0; a file needs a full digest even when it is
  // empty.
  if (folder ? !sha256->empty() || *size != 0 : !isSha256Text(*sha256))
    return unusable(where + " (" + *path + ") has no digest of its content");
  if (*method != 0 && *method != 8) return unusable(where + " (" + *path + ") has an unknown method");
  // Subtracting instead of adding offset and length keeps huge values from overflowing. With an
  // archive of 1000 bytes and offset 900, a length of 100 passes and 101 fails; offset 1000 fails
  // even with length 0.
  if (*offset >= archiveSize || *compressed > archiveSize - *offset)
    return unusable(where + " (" + *path + ") lies outside the archive");
  // The narrowing casts lose nothing after the checks above. Digests go to lower case because the
  // delta install compares them as plain text.
  return IndexEntry{*path,
                    *size,
                    lowerCase(*sha256),
                    *offset,
                    *compressed,
                    static_cast<int>(*method),
                    static_cast<std::uint32_t>(*crc32)};
}

}  // namespace

std::string archiveIndexText(const ArchiveIndex& index) {
  const auto dump = [](const Json& json) {
    // Bytes that are not valid UTF-8 are replaced instead of making dump throw, so such a path
    // doesn't read back unchanged.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  std::string text =
      "{\"Archive\": " + dump(Json{{"Size", index.archiveSize}, {"Sha256", index.archiveSha256}}) +
      ",\n\"Entries\": [";
  for (std::size_t i = 0; i < index.entries.size(); ++i) {
    const IndexEntry& e = index.entries[i];
    text.append(i == 0 ? "\n" : ",\n");
    text.append(dump(Json{{"Path", e.path},
                          {"Size", e.size},
                          {"Sha256", e.sha256},
                          {"Offset", e.offset},
                          {"CompressedSize", e.compressedSize},
                          {"Method", e.method},
                          {"Crc32", e.crc32}}));
  }
  return text.append("]}\n");
}

Result<ArchiveIndex> readArchiveIndex(std::string_view text) {
  // With exceptions turned off, malformed text gives a discarded value, tested next.
  const Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return unusable("no JSON object");
  const auto archive = json.find("Archive");
  const auto entries = json.find("Entries");
  if (archive == json.end() || !archive->is_object() || entries == json.end() || !entries->is_array())
    return unusable("no Archive or no Entries");
  ArchiveIndex index;
  const std::optional<std::int64_t> size = countMember(*archive, "Size");
  const std::optional<std::string> sha256 = textMember(*archive, "Sha256");
  if (!size || !sha256 || !isSha256Text(*sha256)) return unusable("the archive's size or digest");
  index.archiveSize = *size;
  index.archiveSha256 = lowerCase(*sha256);
  for (std::size_t n = 0; n < entries->size(); ++n) {
    Result<IndexEntry> entry = readEntry((*entries)[n], n, index.archiveSize);
    if (!entry) return fail(entry.error());
    index.entries.push_back(std::move(*entry));
  }
  return index;
}
