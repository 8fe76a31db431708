#include "update/fetch_app.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "agent/install_record.h"
#include "agent/versions.h"
#include "base/sha256.h"
#include "base/text_format.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/input_file.h"
#include "platform/native_paths.h"
#include "update/archive_download.h"
#include "update/version_swap.h"
#include "zip/unzip.h"

namespace {

// A file removed when its owner goes, whatever way the installation ends.
class RemovedOnExit {
 public:
  explicit RemovedOnExit(std::string path) : path_(std::move(path)) {}
  RemovedOnExit(const RemovedOnExit&) = delete;
  RemovedOnExit& operator=(const RemovedOnExit&) = delete;
  ~RemovedOnExit() { ignoreError(removeFile(path_)); }

 private:
  std::string path_;
};

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The archive stored, opened so that nobody can change it until the extraction ends, and proven
// by what is read through that same handle: its length first, when one was announced; then its
// digest. Both report the same text.
[[nodiscard]] Result<InputFile> provenArchive(const std::string& path, const std::string& sha256Hex,
                                              std::int64_t size) {
  const Error wrong{"ZIP-Prüfsumme falsch"};
  Result<InputFile> file = InputFile::openUnwritable(path);
  if (!file) return fail(file.error());
  Result<std::uint64_t> length = file->size();
  if (!length) return fail(length.error());
  if (size >= 1 && *length != static_cast<std::uint64_t>(size)) return fail(wrong);
  Sha256 hash;
  std::vector<char> buffer(1 << 20);
  for (std::uint64_t at = 0; at < *length;) {
    Result<std::size_t> got = file->readAt(at, buffer.data(), buffer.size());
    if (!got) return fail(got.error());
    if (*got == 0) return fail(wrong);  // shorter than when it was measured
    hash.add(std::string_view(buffer.data(), *got));
    at += *got;
  }
  std::array<std::uint8_t, 32> digest = hash.digest();
  if (!equalIgnoringCase(hexText(digest.data(), digest.size()), sha256Hex)) return fail(wrong);
  return file;
}

void reach(const InstallContext& context, std::string_view step) {
  if (context.reached) context.reached(step);
}

// The extraction's contents, checked and marked complete: all that is left is the swap.
[[nodiscard]] Result<void> prepareExtraction(const InstallContext& context, InputFile archive,
                                             const std::string& version, const std::string& sha256Hex,
                                             const std::string& extraction) {
  bool writing = false;
  Result<void> extracted =
      unzip(std::move(archive), extraction, extractionLimits(context.fixed), [&context, &writing] {
        if (!std::exchange(writing, true)) reach(context, "extracting");
      });
  if (!extracted) return extracted;
  reach(context, "extracted");
  if (appVersion(extraction) != version) return fail(Error{"ZIP enthält eine andere Version"});
  if (Result<void> recorded = writeInstallRecord(extraction, version, sha256Hex); !recorded) return recorded;
  reach(context, "recorded");
  return {};
}

// Extracts beside the target, then swaps the extraction in for the target. An extraction that
// does not make it into place is removed at once, however far it got.
[[nodiscard]] Result<void> installExtraction(const InstallContext& context, InputFile archive,
                                             const std::string& version, const std::string& sha256Hex,
                                             const std::string& target) {
  const std::string extraction = target + ".tmp";
  const SwapSetting swap{context.fixed.heldFileLimit, context.pause, context.reached};
  if (Result<void> cleared =
          retryWhileHeld([&] { return removeTree(extraction); }, swap.heldLimit, swap.pause);
      !cleared)
    return cleared;
  Result<void> installed = prepareExtraction(context, std::move(archive), version, sha256Hex, extraction);
  if (installed) installed = swapIn(extraction, target, swap);
  if (!installed) ignoreError(removeTree(extraction));
  return installed;
}

}  // namespace

[[nodiscard]] Result<void> fetchApp(const InstallContext& context, const std::string& version,
                                    const std::string& zipURL, const std::string& sha256Hex,
                                    std::int64_t size, const std::string& target) {
  const PartialDownload partial = partialDownloadOf(target);
  if (Result<void> downloaded = downloadArchive(context, {zipURL, sha256Hex, size}, partial); !downloaded)
    return downloaded;
  // Whole now, proven or not: a next try starts afresh.
  const RemovedOnExit archiveRemoval(partial.file);
  ignoreError(removeFile(partial.record));
  Result<InputFile> archive = provenArchive(partial.file, sha256Hex, size);
  if (!archive) return fail(archive.error());
  return installExtraction(context, std::move(*archive), version, sha256Hex, target);
}
