#include "zip/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "zip/raw_inflater.h"
#include "zip/zip_records.h"

// The data of one entry.

using namespace zipLayout;

namespace {

constexpr std::uint16_t storedMethod = 0;
constexpr std::uint16_t deflatedMethod = 8;
constexpr std::uint16_t encryptedFlag = 0x0001;
constexpr const char* badLocalHeader = "zip: invalid local file header";
constexpr const char* truncated = "zip: unexpected end of data";
constexpr std::size_t inputChunk = 64 * 1024;
// crc32 counts in uInt; a read gives no more than this at a time.
constexpr std::size_t maxRead = 1u << 30;

}  // namespace

struct ZipEntryData::State {
  ByteSource* source = nullptr;
  ZipEntry entry;
  std::uint64_t dataOffset = 0;
  std::uint64_t consumed = 0;  // compressed bytes read from the source
  std::uint64_t produced = 0;  // bytes handed out
  std::uint32_t crc = 0;
  bool finished = false;         // the data ended and was found whole
  std::optional<Error> failure;  // the first error, given again by every later read

  // Deflated entries only: the inflater and the compressed bytes read but not yet inflated.
  std::unique_ptr<RawInflater> inflater;
  std::vector<char> input;
  std::size_t inputStart = 0, inputEnd = 0;
  bool streamEnded = false;

  [[nodiscard]] Result<std::size_t> readStored(char* buffer, std::size_t n);
  [[nodiscard]] Result<std::size_t> readDeflated(char* buffer, std::size_t n);
  [[nodiscard]] Result<void> refillInput();
  [[nodiscard]] Result<void> verifyEnd() const;
};

[[nodiscard]] Result<std::size_t> ZipEntryData::State::readStored(char* buffer, std::size_t n) {
  std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, entry.compressedSize - consumed));
  if (Result<void> s = readExactly(*source, dataOffset + consumed, buffer, k, truncated); !s)
    return fail(s.error());
  consumed += k;
  return k;
}

[[nodiscard]] Result<void> ZipEntryData::State::refillInput() {
  std::size_t k =
      static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), entry.compressedSize - consumed));
  if (Result<void> s = readExactly(*source, dataOffset + consumed, input.data(), k, truncated); !s) return s;
  consumed += k;
  inputStart = 0;
  inputEnd = k;
  return {};
}

// Inflates until some output is there or the stream ends; never reads past the compressed size.
[[nodiscard]] Result<std::size_t> ZipEntryData::State::readDeflated(char* buffer, std::size_t n) {
  while (!streamEnded) {
    if (inputStart == inputEnd && consumed < entry.compressedSize) {
      if (Result<void> s = refillInput(); !s) return fail(s.error());
    }
    Result<RawInflater::Progress> p =
        inflater->step(input.data() + inputStart, inputEnd - inputStart, buffer, n);
    if (!p) return fail(p.error());
    inputStart += p->consumed;
    streamEnded = p->ended;
    if (p->produced > 0) return p->produced;
  }
  return 0;
}

[[nodiscard]] Result<void> ZipEntryData::State::verifyEnd() const {
  // The deflate stream must end exactly where the directory says the compressed data ends.
  if (consumed != entry.compressedSize || inputStart != inputEnd || produced != entry.size)
    return fail(Error{"zip: size mismatch"});
  if (crc != entry.crc32) return fail(Error{"zip: checksum error"});
  return {};
}

ZipEntryData::ZipEntryData(std::unique_ptr<State> s) : state_(std::move(s)) {}
ZipEntryData::ZipEntryData(ZipEntryData&&) noexcept = default;
ZipEntryData& ZipEntryData::operator=(ZipEntryData&&) noexcept = default;
ZipEntryData::~ZipEntryData() = default;

[[nodiscard]] Result<ZipEntryData> ZipEntryData::open(ByteSource& source, const ZipEntry& entry) {
  if (entry.method != storedMethod && entry.method != deflatedMethod)
    return fail("zip: unsupported compression algorithm");
  char header[localHeaderSize];
  if (!fits(entry.localHeaderOffset, sizeof header, source.size())) return fail(badLocalHeader);
  if (Result<void> s = readExactly(source, entry.localHeaderOffset, header, sizeof header, badLocalHeader);
      !s)
    return fail(s.error());
  if (le32(header) != localHeaderSignature) return fail(badLocalHeader);
  if (le16(header + 6) & encryptedFlag) return fail("zip: encrypted entries are not supported");

  auto s = std::make_unique<State>();
  s->source = &source;
  s->entry = entry;
  // The local header's own name and extra field lengths, which may differ from the directory's.
  s->dataOffset = entry.localHeaderOffset + sizeof header + le16(header + 26) + le16(header + 28);
  if (!fits(s->dataOffset, entry.compressedSize, source.size())) return fail(truncated);
  s->crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  if (entry.method == deflatedMethod) {
    s->inflater = std::make_unique<RawInflater>();
    s->input.resize(static_cast<std::size_t>(std::min<std::uint64_t>(inputChunk, entry.compressedSize)));
  }
  return ZipEntryData(std::move(s));
}

[[nodiscard]] Result<std::size_t> ZipEntryData::read(char* buffer, std::size_t n) {
  State& s = *state_;
  if (s.failure) return fail(*s.failure);
  if (s.finished || n == 0) return 0;
  n = std::min(n, maxRead);
  Result<std::size_t> got = s.inflater ? s.readDeflated(buffer, n) : s.readStored(buffer, n);
  if (got && *got > 0) {
    s.produced += *got;
    s.crc = static_cast<std::uint32_t>(
        crc32(s.crc, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(*got)));
    // More data than the directory announced is never handed out.
    if (s.produced > s.entry.size) got = fail("zip: size mismatch");
  } else if (got) {
    if (Result<void> end = s.verifyEnd(); !end) got = fail(end.error());
  }
  if (!got) {
    s.failure = got.error();
    return got;
  }
  if (*got == 0) s.finished = true;
  return got;
}

// The archive, entry by entry.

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
