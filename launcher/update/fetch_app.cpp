#include "update/fetch_app.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "agent/install_record.h"
#include "agent/versions.h"
#include "base/sha256.h"
#include "base/text_case.h"
#include "base/text_format.h"
#include "core/launcher_log.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/input_file.h"
#include "platform/native_paths.h"
#include "update/archive_download.h"
#include "update/archive_index.h"
#include "update/delta_install.h"
#include "update/download_report.h"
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
  if (!equalFold(hexText(digest.data(), digest.size()), sha256Hex)) return fail(wrong);
  return file;
}

void reach(const InstallContext& context, std::string_view step) {
  if (context.reached) context.reached(step);
}

// The extraction's contents, all on the disk, checked and marked complete: all that is left is
// the swap.
[[nodiscard]] Result<void> recordExtraction(const InstallContext& context, const std::string& version,
                                            const std::string& sha256Hex, const std::string& extraction,
                                            const BuiltFromChanges* changes = nullptr) {
  reach(context, "extracted");
  if (appVersion(extraction) != version) return fail(Error{"ZIP enthält eine andere Version"});
  if (Result<void> recorded = writeInstallRecord(extraction, version, sha256Hex, changes); !recorded)
    return recorded;
  reach(context, "recorded");
  return {};
}

SwapSetting swapSetting(const InstallContext& context) {
  return {context.fixed.heldFileLimit, context.pause, context.reached};
}

// Makes way for an extraction beside the target.
[[nodiscard]] Result<std::string> freshExtraction(const InstallContext& context, const std::string& target) {
  std::string extraction = target + ".tmp";
  const SwapSetting swap = swapSetting(context);
  if (Result<void> cleared =
          retryWhileHeld([&] { return removeTree(extraction); }, swap.heldLimit, swap.pause);
      !cleared)
    return fail(cleared.error());
  return extraction;
}

// Builds the extraction with make, then swaps it in for the target. An extraction that does not
// make it into place is removed at once, however far it got.
[[nodiscard]] Result<void> installExtraction(const InstallContext& context, const std::string& target,
                                             const std::function<Result<void>(const std::string&)>& make) {
  Result<std::string> extraction = freshExtraction(context, target);
  if (!extraction) return fail(extraction.error());
  Result<void> installed = make(*extraction);
  if (installed) installed = swapIn(*extraction, target, swapSetting(context));
  if (!installed) ignoreError(removeTree(*extraction));
  return installed;
}

// The whole archive extracted.
[[nodiscard]] Result<void> extractArchive(const InstallContext& context, InputFile archive,
                                          const std::string& version, const std::string& sha256Hex,
                                          const std::string& extraction) {
  bool writing = false;
  Result<void> extracted =
      unzip(std::move(archive), extraction, extractionLimits(context.fixed), [&context, &writing] {
        if (!std::exchange(writing, true)) reach(context, "extracting");
      });
  if (!extracted) return extracted;
  return recordExtraction(context, version, sha256Hex, extraction);
}

// The index that the signed list names for the offered archive, fetched and proven with the care
// of a list: no more than its announced length is read (and never more than indexLimit), within
// downloadTimeout; its SHA-256 must be the list's, and it must describe the offered archive by
// its length and digest. Errors: "Index HTTP <status>", "Index zu groß", "Index-Prüfsumme
// falsch", "Index passt nicht zum ZIP", the reader's "Index unbrauchbar: <why>", or the request's.
[[nodiscard]] Result<ArchiveIndex> fetchArchiveIndex(const FixedValues& fixed,
                                                     const IndexReference& reference,
                                                     const ArchiveOffer& offer) {
  if (reference.size > fixed.indexLimit) return fail(Error{"Index zu groß"});
  std::string body;
  // One byte past the announced length tells a longer index from one of the right length.
  Result<int> status = httpGet(reference.url, fixed.downloadTimeout,
                               firstBytesInto(body, static_cast<std::size_t>(reference.size) + 1),
                               [](const AnswerHead& head) { return head.status == 200; });
  if (!status) return fail(status.error());
  if (*status != 200) return fail(Error{formatText("Index HTTP %d", *status)});
  if (static_cast<std::int64_t>(body.size()) != reference.size ||
      !equalFold(sha256Text(body), reference.sha256))
    return fail(Error{"Index-Prüfsumme falsch"});
  Result<ArchiveIndex> index = readArchiveIndex(body);
  if (!index) return fail(index.error());
  if ((offer.size >= 1 && index->archiveSize != offer.size) || !equalFold(index->archiveSha256, offer.sha256))
    return fail(Error{"Index passt nicht zum ZIP"});
  return index;
}

// The version built from the files that it shares with the basis' folders plus the changed
// ones; false when that gave way to the whole archive, which the log then tells.
[[nodiscard]] Result<bool> installFromChanges(const InstallContext& context, const std::string& version,
                                              const ArchiveOffer& offer, const DeltaBasis& delta,
                                              const std::string& target, const PartialDownload& partial) {
  const auto giveWay = [&](const std::string& why) {
    logLine("Update %s: ganzes ZIP wird geladen (%s)", version, why);
    return false;
  };
  Result<ArchiveIndex> index = fetchArchiveIndex(context.fixed, delta.index, offer);
  if (!index) return giveWay(index.error().text);
  std::optional<DeltaOutcome> outcome;
  Result<void> installed =
      installExtraction(context, target, [&](const std::string& extraction) -> Result<void> {
        Result<DeltaOutcome> built = installDelta(context, offer, *index, delta.folders, extraction, partial);
        if (!built) return fail(built.error());
        outcome = std::move(*built);
        // Given way: nothing to swap in; the extraction goes as a failed one does.
        if (outcome->gaveWay) return fail(Error{*outcome->gaveWay});
        BuiltFromChanges changes{{}, lowerCase(delta.index.sha256)};
        for (const std::string& folder : outcome->builtFrom) changes.versions.push_back(appVersion(folder));
        return recordExtraction(context, version, offer.sha256, extraction, &changes);
      });
  if (outcome && outcome->gaveWay) {
    // A download of the whole archive that an earlier check broke off is what comes next.
    removeRangesDownload(partial);
    return giveWay(*outcome->gaveWay);
  }
  if (!installed) return fail(installed.error());
  removePartialDownload(partial);
  logLine("Update %s: %s von %s Dateien geladen, %s statt %s", version, countText(outcome->fetchedFiles),
          countText(outcome->files), roundSizeText(outcome->fetchedBytes + delta.index.size),
          roundSizeText(index->archiveSize));
  return true;
}

}  // namespace

[[nodiscard]] Result<void> fetchApp(const InstallContext& context, const std::string& version,
                                    const std::string& zipURL, const std::string& sha256Hex,
                                    std::int64_t size, const std::string& target, const DeltaBasis& delta) {
  const PartialDownload partial = partialDownloadOf(target);
  const ArchiveOffer offer{zipURL, sha256Hex, size};
  // A delta install gave way before and the whole archive broke off since: it resumes at once,
  // so that a thin line gets it whole in the end instead of starting it over at every check.
  if (!delta.index.url.empty() && !resumesDownload(offer, partial)) {
    Result<bool> built = installFromChanges(context, version, offer, delta, target, partial);
    if (!built) return fail(built.error());
    if (*built) return {};
  }
  if (Result<void> downloaded = downloadArchive(context, offer, partial); !downloaded) return downloaded;
  // Whole now, proven or not: a next try starts afresh.
  const RemovedOnExit archiveRemoval(partial.file);
  ignoreError(removeFile(partial.record));
  Result<InputFile> archive = provenArchive(partial.file, sha256Hex, size);
  if (!archive) return fail(archive.error());
  return installExtraction(context, target, [&](const std::string& extraction) {
    return extractArchive(context, std::move(*archive), version, sha256Hex, extraction);
  });
}
