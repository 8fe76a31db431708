#include "update/fetch_app.h"

#include <array>
#include <optional>
#include <utility>

#include "agent/install_record.h"
#include "agent/versions.h"
#include "base/sha256.h"
#include "base/text_format.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/native_paths.h"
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

// The archive as it arrives: stored in the temporary file and hashed in the same pass, counted,
// and cut at the limit.
struct ArchiveDownload {
  std::string path;
  std::int64_t limit = 0;
  // The removal is declared first so that it runs last, after the file is closed: Windows
  // cannot delete a file that is open.
  std::optional<RemovedOnExit> removal;
  std::optional<AppendFile> file;
  Sha256 hash;
  std::int64_t count = 0;
  Result<void> error;  // creating or writing the file failed

  // Called once the answer's status is known; the file is made only for a 200.
  bool begin(int status, const std::string& parent) {
    if (status != 200) return false;
    ignoreError(createFolders(parent));
    Result<AppendFile> created = AppendFile::create(path);
    if (!created) {
      error = fail(created.error());
      return false;
    }
    file.emplace(std::move(*created));
    removal.emplace(path);
    return true;
  }

  bool take(std::string_view piece) {
    std::int64_t room = limit - count;
    if (static_cast<std::int64_t>(piece.size()) > room)
      piece = piece.substr(0, static_cast<std::size_t>(room));
    if (Result<void> written = file->write(piece); !written) {
      error = written;
      return false;
    }
    hash.add(piece);
    count += static_cast<std::int64_t>(piece.size());
    return count < limit;
  }
};

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Length first, when one was announced; then the digest. Both report the same text.
[[nodiscard]] Result<void> proveArchive(ArchiveDownload& d, const std::string& sha256Hex, std::int64_t size) {
  const Error wrong{"ZIP-Prüfsumme falsch"};
  if (size >= 1 && d.count != size) return fail(wrong);
  std::array<std::uint8_t, 32> digest = d.hash.digest();
  if (!equalIgnoringCase(hexText(digest.data(), digest.size()), sha256Hex)) return fail(wrong);
  return {};
}

void reach(const InstallContext& context, std::string_view step) {
  if (context.reached) context.reached(step);
}

// The extraction's contents, checked and marked complete: all that is left is the swap.
[[nodiscard]] Result<void> prepareExtraction(const InstallContext& context, const std::string& archive,
                                             const std::string& version, const std::string& sha256Hex,
                                             const std::string& extraction) {
  bool writing = false;
  Result<void> extracted = unzip(archive, extraction, extractionLimits(context.fixed), [&context, &writing] {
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
[[nodiscard]] Result<void> installExtraction(const InstallContext& context, const std::string& archive,
                                             const std::string& version, const std::string& sha256Hex,
                                             const std::string& target) {
  const std::string extraction = target + ".tmp";
  const SwapSetting swap{context.fixed.heldFileLimit, context.pause, context.reached};
  if (Result<void> cleared =
          retryWhileHeld([&] { return removeTree(extraction); }, swap.heldLimit, swap.pause);
      !cleared)
    return cleared;
  Result<void> installed = prepareExtraction(context, archive, version, sha256Hex, extraction);
  if (installed) installed = swapIn(extraction, target, swap);
  if (!installed) ignoreError(removeTree(extraction));
  return installed;
}

}  // namespace

[[nodiscard]] Result<void> fetchApp(const InstallContext& context, const std::string& version,
                                    const std::string& zipURL, const std::string& sha256Hex,
                                    std::int64_t size, const std::string& target) {
  ArchiveDownload d;
  d.path = target + ".zip.tmp";
  d.limit = context.fixed.archiveLimit;
  const std::string parent = joinPath({target, ".."});
  bool stored = false;
  Result<int> status = httpGet(
      zipURL, context.fixed.downloadTimeout,
      [&d, &context, &stored](std::string_view piece) {
        bool more = d.take(piece);
        if (!std::exchange(stored, true)) reach(context, "download");
        return more;
      },
      [&d, &parent](int code) { return d.begin(code, parent); });
  if (!d.error) return d.error;
  if (!status) return fail(status.error());
  if (*status != 200) return fail(Error{formatText("ZIP HTTP %d", *status)});
  ignoreError(d.file->close());
  if (Result<void> proven = proveArchive(d, sha256Hex, size); !proven) return proven;
  return installExtraction(context, d.path, version, sha256Hex, target);
}
