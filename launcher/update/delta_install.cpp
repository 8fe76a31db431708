#include "update/delta_install.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <utility>

#include "base/sha256.h"
#include "base/shared_work.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/native_paths.h"
#include "update/delta_plan.h"
#include "zip/extraction_places.h"

namespace {

constexpr std::size_t kCopyBuffer = 256 * 1024;
constexpr const char* kTooMuch = "mehr als die Hälfte des ZIP wäre zu laden";

// An entry of the index with the place it lands at.
struct PlacedEntry {
  const IndexEntry* entry = nullptr;
  std::string path;   // in the extraction
  std::string below;  // the same below the extraction, as it lands in any version folder
  bool isFolder = false;
};

ZipEntry zipEntryOf(const IndexEntry& e) {
  return {e.path,
          e.path.ends_with('/'),
          static_cast<std::uint16_t>(e.method),
          e.crc32,
          static_cast<std::uint64_t>(e.compressedSize),
          static_cast<std::uint64_t>(e.size),
          static_cast<std::uint64_t>(e.offset)};
}

// Every entry placed by the rules and limits of an extraction, in the index's order.
[[nodiscard]] Result<std::vector<PlacedEntry>> placeEntries(const ArchiveIndex& index,
                                                            const std::string& extraction,
                                                            const ExtractionLimits& limits) {
  ExtractionPlaces places(extraction, limits);
  std::vector<PlacedEntry> placed;
  placed.reserve(index.entries.size());
  for (const IndexEntry& e : index.entries) {
    const ZipEntry entry = zipEntryOf(e);
    Result<std::string> path = places.place(entry);
    if (!path) return fail(path.error());
    std::string below(places.below(*path));
    placed.push_back({&e, std::move(*path), std::move(below), entry.isFolder});
  }
  return placed;
}

// Reads up to n bytes into buffer; 0 at the end.
using Reader = std::function<Result<std::size_t>(char* buffer, std::size_t n)>;

// What copying gave: the content's SHA-256, or why it could not be read.
struct Copied {
  std::string sha256;
  std::optional<Error> unread;
};

// Copies what read gives into a new file at path, hashing it on the way. An error is one of
// writing; one of reading is told in the result.
[[nodiscard]] Result<Copied> copyHashed(const Reader& read, const std::string& path,
                                        std::vector<char>& buffer) {
  ignoreError(createFolders(joinPath({path, ".."})));
  Result<AppendFile> file = AppendFile::create(path);
  if (!file) return fail(file.error());
  Sha256 hash;
  for (;;) {
    Result<std::size_t> n = read(buffer.data(), buffer.size());
    if (!n) return Copied{"", n.error()};
    if (*n == 0) break;
    const std::string_view piece(buffer.data(), *n);
    hash.add(piece);
    if (Result<void> written = file->write(piece); !written) return fail(written.error());
  }
  if (Result<void> closed = file->closeWritingOut(); !closed) return fail(closed.error());
  const std::array<std::uint8_t, 32> digest = hash.digest();
  return Copied{hexText(digest.data(), digest.size()), std::nullopt};
}

// The folders among folders that hold a file of the entry's size at its place.
std::vector<std::size_t> sameSizeIn(const std::vector<std::string>& folders, const PlacedEntry& placed) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    Result<InputFile> file = InputFile::open(joinPath({folders[i], placed.below}));
    if (!file) continue;
    Result<std::uint64_t> size = file->size();
    if (size && *size == static_cast<std::uint64_t>(placed.entry->size)) found.push_back(i);
  }
  return found;
}

// One delta install in progress.
class DeltaBuild {
 public:
  DeltaBuild(const InstallContext& context, const ArchiveOffer& offer, const ArchiveIndex& index,
             const std::vector<std::string>& folders, const PartialDownload& partial)
      : context_(context),
        offer_(offer),
        index_(index),
        folders_(folders),
        partial_(partial),
        spans_(entrySpans(index)),
        buffer_(kCopyBuffer),
        usedFolder_(folders.size(), false) {}

  [[nodiscard]] Result<DeltaOutcome> run(const std::string& extraction) {
    Result<std::vector<PlacedEntry>> placed =
        placeEntries(index_, extraction, extractionLimits(context_.fixed));
    if (!placed) return fail(placed.error());
    placed_ = std::move(*placed);
    findCandidates();
    if (GiveWay tooMuch = tooMuchToFetch()) return gaveWay(*tooMuch);
    if (Result<void> made = createFolders(); !made) return fail(made.error());
    Result<GiveWay> sampled = copySample();
    if (!sampled) return fail(sampled.error());
    if (*sampled) return gaveWay(**sampled);
    if (Result<void> copied = copyCandidates(); !copied) return fail(copied.error());
    if (GiveWay tooMuch = tooMuchToFetch()) return gaveWay(*tooMuch);
    const std::vector<ArchiveSpan> requests = fetchRequests(wantedSpans());
    Result<GiveWay> fetched = downloadSpans(context_, offer_, requests, partial_);
    if (!fetched) return fail(fetched.error());
    if (*fetched) return gaveWay(**fetched);
    Result<GiveWay> written = writeFetched(requests);
    if (!written) return fail(written.error());
    if (*written) return gaveWay(**written);
    if (Result<void> flushed = flushTree(cleanPath(extraction)); !flushed) return fail(flushed.error());
    return outcome(spanBytes(requests));
  }

 private:
  DeltaOutcome gaveWay(std::string why) const { return DeltaOutcome{.gaveWay = std::move(why)}; }

  DeltaOutcome outcome(std::int64_t fetchedBytes) const {
    DeltaOutcome done{.fetchedBytes = fetchedBytes};
    for (std::size_t i = 0; i < folders_.size(); ++i)
      if (usedFolder_[i]) done.builtFrom.push_back(folders_[i]);
    for (const PlacedEntry& p : placed_) done.files += p.isFolder ? 0 : 1;
    for (bool w : wanted_) done.fetchedFiles += w ? 1 : 0;
    return done;
  }

  // Which file entries have a file of their size at their place in a folder; the others are wanted.
  void findCandidates() {
    candidates_.resize(placed_.size());
    wanted_.assign(placed_.size(), false);
    checked_.assign(placed_.size(), false);
    for (std::size_t i = 0; i < placed_.size(); ++i) {
      if (placed_[i].isFolder) continue;
      candidates_[i] = sameSizeIn(folders_, placed_[i]);
      wanted_[i] = candidates_[i].empty();
    }
  }

  GiveWay tooMuchToFetch() const {
    if (worthFetching(spanBytes(fetchRequests(wantedSpans())), index_.archiveSize)) return std::nullopt;
    return kTooMuch;
  }

  std::vector<ArchiveSpan> wantedSpans() const {
    std::vector<ArchiveSpan> wanted;
    for (std::size_t i = 0; i < placed_.size(); ++i)
      if (wanted_[i]) wanted.push_back(spans_[i]);
    return wanted;
  }

  void reach(std::string_view step) {
    if (context_.reached && !std::exchange(writing_, true)) context_.reached(step);
  }

  // The folder entries, empty ones too: a folder missing would leave another tree than the
  // archive's.
  [[nodiscard]] Result<void> createFolders() const {
    for (const PlacedEntry& p : placed_)
      if (p.isFolder)
        if (Result<void> made = ::createFolders(p.path); !made) return made;
    return {};
  }

  // Files of the same size may still differ: a release that changed everything and kept sizes
  // would be found out only after hashing it all. So a sample spread over the archive (one in
  // kSampleStep, from the middle of each step, past the package file that every release
  // changes) is copied first; where the share of it that differs, taken for all, would leave
  // more than half the archive to fetch, the whole archive is fetched at once. A sample of fewer
  // than kLeastSample files tells nothing.
  static constexpr std::size_t kSampleStep = 64;
  static constexpr std::size_t kLeastSample = 16;

  [[nodiscard]] Result<GiveWay> copySample() {
    std::int64_t sampled = 0, differing = 0, unsampled = 0;
    std::size_t seen = 0, files = 0;
    for (std::size_t i = 0; i < placed_.size(); ++i) {
      if (placed_[i].isFolder || wanted_[i]) continue;
      const std::int64_t bytes = index_.entries[i].compressedSize;
      if (seen++ % kSampleStep != kSampleStep / 2) {
        unsampled += bytes;
        continue;
      }
      reach("extracting");
      Result<std::optional<std::size_t>> copied = copyFromCandidates(i, buffer_);
      if (!copied) return fail(copied.error());
      take(i, *copied);
      sampled += bytes;
      differing += *copied ? 0 : bytes;
      ++files;
    }
    if (files < kLeastSample || sampled == 0) return GiveWay{};
    const std::int64_t projected = spanBytes(fetchRequests(wantedSpans())) + unsampled * differing / sampled;
    if (worthFetching(projected, index_.archiveSize)) return GiveWay{};
    return GiveWay{kTooMuch};
  }

  // What copying entry i gave: the folder it came from, or none (fetched then).
  void take(std::size_t i, std::optional<std::size_t> folder) {
    checked_[i] = true;
    wanted_[i] = !folder;
    if (folder) usedFolder_[*folder] = true;
  }

  // Each file that a candidate holds with the right content, beyond the sample, on a few threads
  // (see doShared): hashing is the work here.
  [[nodiscard]] Result<void> copyCandidates() {
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < placed_.size(); ++i)
      if (!placed_[i].isFolder && !wanted_[i] && !checked_[i]) todo.push_back(i);
    if (todo.empty()) return {};
    reach("extracting");
    std::vector<std::optional<std::size_t>> copiedFrom(todo.size());
    std::vector<std::vector<char>> buffers(sharedWorkers(todo.size()));
    const SharedWorkEnd copied =
        doShared(todo.size(), [&](std::size_t k, std::size_t worker) -> Result<void> {
          std::vector<char>& buffer = buffers[worker];
          if (buffer.empty()) buffer.resize(kCopyBuffer);
          Result<std::optional<std::size_t>> from = copyFromCandidates(todo[k], buffer);
          if (!from) return fail(from.error());
          copiedFrom[k] = *from;
          return {};
        });
    if (!copied.result) return copied.result;
    for (std::size_t k = 0; k < todo.size(); ++k) take(todo[k], copiedFrom[k]);
    return {};
  }

  // Copies entry i from the first candidate that holds it with the right content; none when
  // none does, and nothing of it stays in the extraction then.
  [[nodiscard]] Result<std::optional<std::size_t>> copyFromCandidates(std::size_t i,
                                                                      std::vector<char>& buffer) const {
    const PlacedEntry& p = placed_[i];
    for (std::size_t folder : candidates_[i]) {
      Result<InputFile> source = InputFile::open(joinPath({folders_[folder], p.below}));
      if (!source) continue;
      std::uint64_t at = 0;
      Result<Copied> copied = copyHashed(
          [&](char* into, std::size_t n) -> Result<std::size_t> {
            // No more than the entry's size, whatever the file grew to since it was measured.
            n = static_cast<std::size_t>(
                std::min<std::uint64_t>(n, static_cast<std::uint64_t>(p.entry->size) - at));
            Result<std::size_t> got = source->readAt(at, into, n);
            if (got) at += *got;
            return got;
          },
          p.path, buffer);
      if (!copied) return fail(copied.error());
      if (!copied->unread && at == static_cast<std::uint64_t>(p.entry->size) &&
          copied->sha256 == p.entry->sha256)
        return folder;
    }
    ignoreError(removeFile(p.path));
    return std::nullopt;
  }

  // Each wanted entry from the fetched bytes, checked as an extraction checks it and against its
  // digest.
  [[nodiscard]] Result<GiveWay> writeFetched(const std::vector<ArchiveSpan>& requests) {
    Result<std::unique_ptr<ByteSource>> source = fetchedSpans(partial_, requests, index_.archiveSize);
    if (!source) return fail(source.error());
    for (std::size_t i = 0; i < placed_.size(); ++i) {
      if (!wanted_[i]) continue;
      const PlacedEntry& p = placed_[i];
      Result<ZipEntryData> data = ZipEntryData::open(**source, zipEntryOf(*p.entry));
      if (!data) return GiveWay{p.entry->path + ": " + data.error().text};
      Result<Copied> copied =
          copyHashed([&](char* buffer, std::size_t n) { return data->read(buffer, n); }, p.path, buffer_);
      if (!copied) return fail(copied.error());
      reach("extracting");
      if (copied->unread) return GiveWay{p.entry->path + ": " + copied->unread->text};
      if (copied->sha256 != p.entry->sha256) return GiveWay{p.entry->path + " passt nicht zum Index"};
    }
    return GiveWay{};
  }

  const InstallContext& context_;
  const ArchiveOffer& offer_;
  const ArchiveIndex& index_;
  const std::vector<std::string>& folders_;
  const PartialDownload& partial_;
  std::vector<ArchiveSpan> spans_;  // of each entry, in the index's order
  std::vector<char> buffer_;
  std::vector<PlacedEntry> placed_;
  std::vector<std::vector<std::size_t>> candidates_;  // folders with a file of the entry's size
  std::vector<bool> wanted_;                          // entries to fetch
  std::vector<bool> checked_;                         // copied or found to differ already
  std::vector<bool> usedFolder_;
  bool writing_ = false;
};

}  // namespace

Result<DeltaOutcome> installDelta(const InstallContext& context, const ArchiveOffer& offer,
                                  const ArchiveIndex& index, const std::vector<std::string>& folders,
                                  const std::string& extraction, const PartialDownload& partial) {
  ignoreError(createFolders(extraction));
  return DeltaBuild(context, offer, index, folders, partial).run(extraction);
}
