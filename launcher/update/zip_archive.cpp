#include "update/zip_reader.h"

#include <optional>

#include "update/zip_central_entry.h"
#include "update/zip_directory_end.h"

struct ZipArchive::State {
  std::unique_ptr<ByteSource> source;
  std::uint64_t next = 0;          // offset of the next central directory entry
  std::uint64_t directoryEnd = 0;  // offset just past the central directory
  std::uint64_t entriesLeft = 0;
  std::optional<Error> failure;  // the first error, given again by every later call
};

ZipArchive::ZipArchive(std::unique_ptr<State> s) : state_(std::move(s)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

[[nodiscard]] Result<ZipArchive> ZipArchive::open(std::unique_ptr<ByteSource> source) {
  Result<ZipDirectoryPlace> place = findCentralDirectory(*source);
  if (!place) return fail(place.error());
  auto s = std::make_unique<State>();
  s->source = std::move(source);
  s->next = place->offset;
  s->directoryEnd = place->offset + place->size;
  s->entriesLeft = place->entryCount;
  return ZipArchive(std::move(s));
}

[[nodiscard]] Result<std::optional<ZipEntry>> ZipArchive::nextEntry() {
  State& s = *state_;
  if (s.failure) return fail(*s.failure);
  if (s.entriesLeft == 0) {
    if (s.next == s.directoryEnd) return std::nullopt;
    // Directory bytes left over mean an entry count that is too small: entries would go missing.
    s.failure = Error{"zip: invalid central directory"};
    return fail(*s.failure);
  }
  Result<ZipCentralEntry> read = readCentralEntry(*s.source, s.next, s.directoryEnd);
  if (!read) {
    s.failure = read.error();
    return fail(*s.failure);
  }
  s.next = read->next;
  --s.entriesLeft;
  return std::move(read->entry);
}

[[nodiscard]] Result<ZipEntryData> ZipArchive::openEntry(const ZipEntry& entry) {
  return ZipEntryData::open(*state_->source, entry);
}
