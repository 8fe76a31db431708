#include "update/archive_download.h"

#include <charconv>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_record.h"
#include "base/text_case.h"
#include "base/text_format.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/input_file.h"
#include "platform/native_paths.h"

namespace {

constexpr std::string_view kPartialSuffix = ".zip.partial";
constexpr std::string_view kRecordSuffix = ".zip.partial.json";
constexpr std::string_view kRangesSuffix = ".zip.ranges";
constexpr std::string_view kRangesRecordSuffix = ".zip.ranges.json";

// What the record of a partial download says.
struct PartialRecord {
  std::string url;
  std::int64_t size = 0;
  std::string sha256;
  std::string etag;
  std::string lastModified;

  // What If-Range names: the ETag, which a server compares exactly, before the time. A weak ETag
  // (W/"...") may not stand there: a server answers it with the whole file, so the time does.
  std::string validator() const { return !etag.empty() && !etag.starts_with("W/") ? etag : lastModified; }
  bool matches(const ArchiveOffer& offer) const {
    return url == offer.url && size == offer.size && equalFold(sha256, offer.sha256);
  }
};

std::optional<PartialRecord> readRecord(const std::string& path) {
  Result<std::string> text = readFile(path);
  if (!text) return std::nullopt;
  PartialRecord r;
  if (!decodeJsonRecord(*text, {{"Url", &r.url},
                                {"Size", &r.size},
                                {"Sha256", &r.sha256},
                                {"ETag", &r.etag},
                                {"LastModified", &r.lastModified}}))
    return std::nullopt;
  return r;
}

[[nodiscard]] Result<void> writeRecord(const std::string& path, const PartialRecord& r) {
  const nlohmann::json record{{"Url", r.url},
                              {"Size", r.size},
                              {"Sha256", r.sha256},
                              {"ETag", r.etag},
                              {"LastModified", r.lastModified}};
  return writeFileFlushed(path, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

// The bytes stored that a try may resume from: those of a partial download whose record matches
// the offer and names a validator. Anything else stored is removed, and the try starts from 0.
struct Resumable {
  std::int64_t from = 0;
  PartialRecord record;
};

// What is stored that a try may resume from; from 0 when nothing is.
Resumable storedResumable(const ArchiveOffer& offer, const PartialDownload& partial) {
  std::optional<PartialRecord> record = readRecord(partial.record);
  Result<std::uint64_t> size = [&]() -> Result<std::uint64_t> {
    Result<InputFile> file = InputFile::open(partial.file);
    if (!file) return fail(file.error());
    return file->size();
  }();
  if (record && record->matches(offer) && !record->validator().empty() && size && *size > 0)
    return {static_cast<std::int64_t>(*size), *record};
  return {};
}

Resumable resumable(const ArchiveOffer& offer, const PartialDownload& partial) {
  Resumable stored = storedResumable(offer, partial);
  if (stored.from == 0) removePartialDownload(partial);
  return stored;
}

// The first byte that a Content-Range of a 206 answer gives ("bytes 100-199/200"), and the
// whole length after its slash (-1 for "*"); none when it is not such a range.
struct ContentRange {
  std::int64_t first = 0;
  std::int64_t total = -1;
};

std::optional<ContentRange> readContentRange(std::string_view text) {
  if (!text.starts_with("bytes ")) return std::nullopt;
  text.remove_prefix(6);
  ContentRange range;
  auto [dash, error] = std::from_chars(text.data(), text.data() + text.size(), range.first);
  if (error != std::errc() || dash == text.data() + text.size() || *dash != '-') return std::nullopt;
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view total = text.substr(slash + 1);
  if (total == "*") return range;
  auto [end, totalError] = std::from_chars(total.data(), total.data() + total.size(), range.total);
  if (totalError != std::errc() || end != total.data() + total.size()) return std::nullopt;
  return range;
}

// How one try ended.
enum class TryEnd {
  done,    // the body is stored whole
  again,   // broke off or must start over: another try may go on
  failed,  // a failure that another try would not mend
};

// One try of the download, resuming what is stored where it may.
class DownloadTry {
 public:
  DownloadTry(const InstallContext& context, const ArchiveOffer& offer, const PartialDownload& partial)
      : context_(context),
        offer_(offer),
        partial_(partial),
        stored_(resumable(offer, partial)),
        validator_(stored_.record.validator()) {}

  // The bytes of the archive stored so far.
  std::int64_t stored() const { return count_; }

  TryEnd run(Result<void>& error) {
    Result<int> status = httpGet(
        offer_.url, context_.fixed.downloadTimeout, [this](std::string_view piece) { return take(piece); },
        [this](const AnswerHead& head) { return begin(head); },
        BodyRange{.from = stored_.from, .validator = validator_});
    if (file_) {
      if (Result<void> closed = file_->close(); !closed && error_) error_ = closed;
    }
    if (!error_) {
      // A full disk, a file too large: what is stored only takes the room that is short.
      removePartialDownload(partial_);
      error = error_;
      return TryEnd::failed;
    }
    if (startOver_) {
      removePartialDownload(partial_);
      error = fail(Error{"ZIP: Fortsetzung des Downloads abgelehnt, Neubeginn"});
      return TryEnd::again;
    }
    if (!status) {
      // Without a validator of the server's, what is stored can never be resumed.
      if (validator_.empty()) removePartialDownload(partial_);
      error = fail(status.error());
      return TryEnd::again;
    }
    // A 206 that no range was asked for is no body of ours.
    if (file_ && (*status == 200 || *status == 206)) return TryEnd::done;
    error = fail(Error{formatText("ZIP HTTP %d", *status)});
    if (*status == 416) removePartialDownload(partial_);
    return *status == 416 || *status >= 500 ? TryEnd::again : TryEnd::failed;
  }

 private:
  // The answer's head: the body is taken for a 200 from the start and for a 206 that goes on from
  // what is stored, of the same file.
  bool begin(const AnswerHead& head) {
    if (head.status == 206 && stored_.from > 0) return resume(head);
    if (head.status != 200) return false;
    return startFromZero(head);
  }

  bool resume(const AnswerHead& head) {
    std::optional<ContentRange> range = readContentRange(head.contentRange);
    const bool sameFile =
        (head.etag.empty() || stored_.record.etag.empty() || head.etag == stored_.record.etag) &&
        (!range || offer_.size < 1 || range->total < 0 || range->total == offer_.size);
    if (!range || range->first != stored_.from || !sameFile) {
      startOver_ = true;
      return false;
    }
    Result<AppendFile> opened = AppendFile::open(partial_.file);
    if (!opened) return refuse(opened.error());
    file_.emplace(std::move(*opened));
    count_ = stored_.from;
    tellStarted(range->total);
    return true;
  }

  bool startFromZero(const AnswerHead& head) {
    ignoreError(createFolders(joinPath({partial_.file, ".."})));
    const PartialRecord record{offer_.url, offer_.size, offer_.sha256, head.etag, head.lastModified};
    // The record first: bytes stored are only ever resumed as a part of what it names.
    if (Result<void> written = writeRecord(partial_.record, record); !written) return refuse(written.error());
    Result<AppendFile> created = AppendFile::create(partial_.file);
    if (!created) return refuse(created.error());
    file_.emplace(std::move(*created));
    count_ = 0;
    validator_ = record.validator();
    tellStarted(head.contentLength);
    return true;
  }

  void tellStarted(std::int64_t announcedTotal) {
    const std::int64_t total = offer_.size >= 1 ? offer_.size : announcedTotal;
    if (context_.download.started) context_.download.started(count_, total);
  }

  bool refuse(const Error& why) {
    error_ = fail(why);
    return false;
  }

  // Stores a piece, cut at the archive limit.
  bool take(std::string_view piece) {
    const std::int64_t room = context_.fixed.archiveLimit - count_;
    if (static_cast<std::int64_t>(piece.size()) > room)
      piece = piece.substr(0, static_cast<std::size_t>(room));
    Result<void> written;
    count_ += static_cast<std::int64_t>(file_->writeCounted(piece, written));
    if (!written) return refuse(written.error());
    if (!std::exchange(told_, true) && context_.reached) context_.reached("download");
    if (context_.download.progress) context_.download.progress(count_);
    return count_ < context_.fixed.archiveLimit;
  }

  const InstallContext& context_;
  const ArchiveOffer& offer_;
  const PartialDownload& partial_;
  Resumable stored_;
  std::string validator_;  // of what is stored now
  std::optional<AppendFile> file_;
  std::int64_t count_ = 0;
  bool told_ = false;
  bool startOver_ = false;
  Result<void> error_;
};

}  // namespace

PartialDownload partialDownloadOf(const std::string& target) {
  return {target + std::string(kPartialSuffix), target + std::string(kRecordSuffix),
          target + std::string(kRangesSuffix), target + std::string(kRangesRecordSuffix)};
}

std::string partialDownloadVersion(std::string_view name) {
  for (std::string_view suffix : {kRecordSuffix, kPartialSuffix, kRangesRecordSuffix, kRangesSuffix})
    if (name.ends_with(suffix) && name.size() > suffix.size())
      return std::string(name.substr(0, name.size() - suffix.size()));
  return "";
}

void removePartialDownload(const PartialDownload& partial) {
  for (const std::string* path : {&partial.file, &partial.record, &partial.ranges, &partial.rangesRecord})
    ignoreError(removeFile(*path));
}

void removeRangesDownload(const PartialDownload& partial) {
  for (const std::string* path : {&partial.ranges, &partial.rangesRecord}) ignoreError(removeFile(*path));
}

bool resumesDownload(const ArchiveOffer& offer, const PartialDownload& partial) {
  return storedResumable(offer, partial).from > 0;
}

Result<void> downloadArchive(const InstallContext& context, const ArchiveOffer& offer,
                             const PartialDownload& partial) {
  const auto& pauses = context.fixed.downloadRetryPauses;
  for (std::size_t tries = 0;; ++tries) {
    Result<void> error;
    DownloadTry attempt(context, offer, partial);
    const TryEnd end = attempt.run(error);
    if (end == TryEnd::done) {
      if (context.download.finished) context.download.finished(attempt.stored());
      return {};
    }
    if (end == TryEnd::failed || tries == pauses.size() || !context.pause(pauses[tries])) return error;
  }
}
