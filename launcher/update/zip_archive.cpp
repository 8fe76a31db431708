#include "update/zip_reader.h"

#include "update/zip_central_entry.h"
#include "update/zip_directory_end.h"

struct zipArchive::state {
  std::unique_ptr<byteSource> source;
  std::uint64_t next = 0;          // offset of the next central directory entry
  std::uint64_t directoryEnd = 0;  // offset just past the central directory
  std::uint64_t entriesLeft = 0;
  Status failure;  // the first error, given again by every later call
};

zipArchive::zipArchive(std::unique_ptr<state> s) : state_(std::move(s)) {}
zipArchive::zipArchive(zipArchive&&) noexcept = default;
zipArchive& zipArchive::operator=(zipArchive&&) noexcept = default;
zipArchive::~zipArchive() = default;

Result<zipArchive> zipArchive::open(std::unique_ptr<byteSource> source) {
  Result<zipDirectoryPlace> place = findCentralDirectory(*source);
  if (!place) return fail(place.error());
  auto s = std::make_unique<state>();
  s->source = std::move(source);
  s->next = place->offset;
  s->directoryEnd = place->offset + place->size;
  s->entriesLeft = place->entryCount;
  return zipArchive(std::move(s));
}

Result<std::optional<zipEntry>> zipArchive::nextEntry() {
  state& s = *state_;
  if (s.failure) return fail(*s.failure);
  if (s.entriesLeft == 0) {
    if (s.next == s.directoryEnd) return std::nullopt;
    // Directory bytes left over mean an entry count that is too small: entries would go missing.
    s.failure = Error{"zip: invalid central directory"};
    return fail(*s.failure);
  }
  Result<zipCentralEntry> read = readCentralEntry(*s.source, s.next, s.directoryEnd);
  if (!read) {
    s.failure = read.error();
    return fail(*s.failure);
  }
  s.next = read->next;
  --s.entriesLeft;
  return std::move(read->entry);
}

Result<zipEntryData> zipArchive::openEntry(const zipEntry& entry) {
  return zipEntryData::open(*state_->source, entry);
}
