#include "update/span_download.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/text_case.h"
#include "base/text_format.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/input_file.h"
#include "platform/native_paths.h"

namespace {

using Json = nlohmann::json;

Json spansJson(const std::vector<ArchiveSpan>& spans) {
  Json list = Json::array();
  for (const ArchiveSpan& s : spans) list.push_back(Json::array({s.from, s.to}));
  return list;
}

Json recordOf(const ArchiveOffer& offer, const std::vector<ArchiveSpan>& requests) {
  return Json{{"Url", offer.url}, {"Sha256", lowerCase(offer.sha256)}, {"Spans", spansJson(requests)}};
}

// The bytes stored for these very requests of this offer; anything else stored is removed.
std::int64_t storedBefore(const ArchiveOffer& offer, const std::vector<ArchiveSpan>& requests,
                          const PartialDownload& partial) {
  Result<std::string> text = readFile(partial.rangesRecord);
  Result<std::uint64_t> size = [&]() -> Result<std::uint64_t> {
    Result<InputFile> file = InputFile::open(partial.ranges);
    if (!file) return fail(file.error());
    return file->size();
  }();
  if (text && size && Json::parse(*text, nullptr, false) == recordOf(offer, requests))
    return std::min(static_cast<std::int64_t>(*size), spanBytes(requests));
  ignoreError(removeFile(partial.ranges));
  ignoreError(removeFile(partial.rangesRecord));
  return -1;
}

enum class SpanTryEnd { done, again, failed, givesWay };

// One try: the requests from the first byte not yet stored on.
class SpanTry {
 public:
  SpanTry(const InstallContext& context, const ArchiveOffer& offer, const std::vector<ArchiveSpan>& requests,
          const PartialDownload& partial, std::int64_t stored)
      : context_(context), offer_(offer), requests_(requests), partial_(partial), stored_(stored) {}

  std::int64_t stored() const { return stored_; }

  SpanTryEnd run(Result<void>& error) {
    Result<AppendFile> opened = AppendFile::open(partial_.ranges);
    if (!opened) {
      error = fail(opened.error());
      return SpanTryEnd::failed;
    }
    file_.emplace(std::move(*opened));
    std::int64_t before = 0;
    for (const ArchiveSpan& request : requests_) {
      const std::int64_t length = request.to - request.from;
      if (stored_ < before + length) {
        const SpanTryEnd end = fetch(request, stored_ - before, error);
        if (end != SpanTryEnd::done) return end;
      }
      before += length;
    }
    if (Result<void> closed = file_->close(); !closed) {
      error = closed;
      return SpanTryEnd::failed;
    }
    return SpanTryEnd::done;
  }

 private:
  // The rest of one request, from `skip` bytes into it.
  SpanTryEnd fetch(const ArchiveSpan& request, std::int64_t skip, Result<void>& error) {
    const std::int64_t from = request.from + skip;
    left_ = request.to - from;
    giveWay_.reset();
    writeError_ = {};
    Result<int> status = httpGet(
        offer_.url, context_.fixed.downloadTimeout, [this](std::string_view piece) { return take(piece); },
        [this, from](const AnswerHead& head) { return begin(head, from); },
        BodyRange{.from = from, .through = request.to - 1});
    if (!writeError_) {
      error = writeError_;
      return SpanTryEnd::failed;
    }
    if (giveWay_) {
      error = fail(Error{*giveWay_});
      return SpanTryEnd::givesWay;
    }
    if (!status) {
      error = fail(status.error());
      return SpanTryEnd::again;
    }
    if (*status >= 500) {
      error = fail(Error{formatText("ZIP HTTP %d", *status)});
      return SpanTryEnd::again;
    }
    if (left_ > 0) {
      error = fail(Error{"ZIP: Bereich unvollständig geladen"});
      return SpanTryEnd::again;
    }
    return SpanTryEnd::done;
  }

  // A 206 for exactly the bytes asked for is taken. A 200 is the whole archive, which only the
  // full download takes; any other answer but a server error, which passes, tells that this
  // server or a proxy on the way does not serve ranges as asked, and so does a 206 for others.
  bool begin(const AnswerHead& head, std::int64_t from) {
    if (head.status >= 500) return false;
    if (head.status == 200) {
      giveWay_ = "der Server beantwortet keine Range-Anfragen";
      return false;
    }
    const std::string expected =
        "bytes " + std::to_string(from) + "-" + std::to_string(from + left_ - 1) + "/";
    if (head.status != 206 || !head.contentRange.starts_with(expected)) {
      giveWay_ =
          formatText("ZIP HTTP %d auf die Range-Anfrage bytes=%d-%d", head.status, from, from + left_ - 1);
      return false;
    }
    if (!std::exchange(told_, true)) {
      if (context_.reached) context_.reached("download");
      if (context_.download.started) context_.download.started(stored_, spanBytes(requests_));
    }
    return true;
  }

  bool take(std::string_view piece) {
    piece = piece.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(left_, piece.size())));
    Result<void> written;
    const auto n = static_cast<std::int64_t>(file_->writeCounted(piece, written));
    stored_ += n;
    left_ -= n;
    if (!written) {
      writeError_ = written;
      return false;
    }
    if (context_.download.progress) context_.download.progress(stored_);
    return left_ > 0;
  }

  const InstallContext& context_;
  const ArchiveOffer& offer_;
  const std::vector<ArchiveSpan>& requests_;
  const PartialDownload& partial_;
  std::int64_t stored_;
  std::optional<AppendFile> file_;
  std::int64_t left_ = 0;  // of the request in progress
  std::optional<std::string> giveWay_;
  bool told_ = false;
  Result<void> writeError_;
};

// The stored bytes, read at their archive offsets.
class FetchedSpans final : public ByteSource {
 public:
  FetchedSpans(InputFile file, const std::vector<ArchiveSpan>& requests, std::int64_t archiveSize)
      : file_(std::move(file)), requests_(requests), size_(static_cast<std::uint64_t>(archiveSize)) {
    std::int64_t at = 0;
    for (const ArchiveSpan& s : requests_) {
      startInFile_.push_back(at);
      at += s.to - s.from;
    }
  }

  std::uint64_t size() const override { return size_; }

  [[nodiscard]] Result<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t n) override {
    const auto at = static_cast<std::int64_t>(offset);
    const auto end =
        at + static_cast<std::int64_t>(std::min<std::uint64_t>(n, size_ - std::min(size_, offset)));
    const auto it = std::ranges::upper_bound(requests_, at, {}, &ArchiveSpan::from);
    if (it == requests_.begin() || std::prev(it)->to < end)
      return fail(Error{"ZIP: Bytes außerhalb der geladenen Bereiche"});
    const auto i = static_cast<std::size_t>(std::prev(it) - requests_.begin());
    return file_.readAt(static_cast<std::uint64_t>(startInFile_[i] + (at - requests_[i].from)), buffer,
                        static_cast<std::size_t>(end - at));
  }

 private:
  InputFile file_;
  std::vector<ArchiveSpan> requests_;
  std::vector<std::int64_t> startInFile_;
  std::uint64_t size_;
};

}  // namespace

Result<GiveWay> downloadSpans(const InstallContext& context, const ArchiveOffer& offer,
                              const std::vector<ArchiveSpan>& requests, const PartialDownload& partial) {
  std::int64_t stored = storedBefore(offer, requests, partial);
  if (stored < 0) {
    ignoreError(createFolders(joinPath({partial.ranges, ".."})));
    const std::string record = recordOf(offer, requests).dump() + "\n";
    // The record first: bytes stored are only ever resumed as a part of what it names.
    if (Result<void> written = writeFileFlushed(partial.rangesRecord, record); !written)
      return fail(written.error());
    if (Result<AppendFile> created = AppendFile::create(partial.ranges); !created)
      return fail(created.error());
    stored = 0;
  }
  const auto& pauses = context.fixed.downloadRetryPauses;
  for (std::size_t tries = 0;; ++tries) {
    Result<void> error;
    SpanTry attempt(context, offer, requests, partial, stored);
    const SpanTryEnd end = attempt.run(error);
    stored = attempt.stored();
    if (end == SpanTryEnd::done) {
      if (context.download.finished) context.download.finished(stored);
      return GiveWay{};
    }
    if (end == SpanTryEnd::givesWay) return GiveWay{error.error().text};
    if (end == SpanTryEnd::failed || tries == pauses.size() || !context.pause(pauses[tries]))
      return fail(error.error());
  }
}

Result<std::unique_ptr<ByteSource>> fetchedSpans(const PartialDownload& partial,
                                                 const std::vector<ArchiveSpan>& requests,
                                                 std::int64_t archiveSize) {
  Result<InputFile> file = InputFile::openUnwritable(partial.ranges);
  if (!file) return fail(file.error());
  return std::make_unique<FetchedSpans>(std::move(*file), requests, archiveSize);
}
