#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "update/fetch_app.h"

// The archive that a version list offers: its address, SHA-256 (hexadecimal) and length in bytes
// (below 1 when the list gives none).
struct ArchiveOffer {
  std::string url;
  std::string sha256;
  std::int64_t size = 0;
};

// Where a version's archive is kept while it downloads, across tries and launcher runs: the
// bytes so far, and a small record of what they are a part of (the offer's address, length and
// digest, and the server's ETag and Last-Modified); and the same for the parts of the archive
// that an install of the changed files alone fetches.
struct PartialDownload {
  std::string file;          // <target>.zip.partial
  std::string record;        // <target>.zip.partial.json
  std::string ranges;        // <target>.zip.ranges
  std::string rangesRecord;  // <target>.zip.ranges.json
};
PartialDownload partialDownloadOf(const std::string& target);

// Whether a name in the data folder's app folder is one of a partial download's files, and of
// which version; "" for any other name.
std::string partialDownloadVersion(std::string_view name);

// Removes a partial download's files.
void removePartialDownload(const PartialDownload& partial);

// Removes only what an install of the changed files alone fetched (partial.ranges and its
// record); a download of the whole archive stays, to be resumed.
void removeRangesDownload(const PartialDownload& partial);

// Whether partial holds bytes of the whole archive that downloadArchive would resume: its
// record matches the offer and names a validator of the server's.
bool resumesDownload(const ArchiveOffer& offer, const PartialDownload& partial);

// Downloads offer into partial.file; a try that breaks off (connection lost, deadline passed, a
// server error) is followed by another after each of downloadRetryPauses. A try asks only for the rest of
// what an earlier one (of this call or of an earlier launcher) stored, while the record matches the offer and
// names a validator of the server's that If-Range may carry (a strong ETag, else Last-Modified; a weak ETag
// alone resumes nothing): Range with If-Range. An answer of 200 (the server ignores the range, or
// the file changed) starts from zero; so does a 206 for another range or with another ETag, and a 416. The
// partial download stays on the disk when the download fails, for the next check to resume;
// the caller removes it once it is used. A HTTP status other than 200 or 206 that is not a
// server error is a failure at once: "ZIP HTTP <status>".
[[nodiscard]] Result<void> downloadArchive(const InstallContext& context, const ArchiveOffer& offer,
                                           const PartialDownload& partial);
