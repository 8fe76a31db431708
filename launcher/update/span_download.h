#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "update/archive_download.h"
#include "update/delta_plan.h"
#include "update/fetch_app.h"
#include "zip/zip_reader.h"

// Why a delta install gives way to the whole archive; none while it goes on.
using GiveWay = std::optional<std::string>;

// Fetches the bytes of the requests (in the archive's order) from the archive at offer.url into
// partial.ranges, one Range request each, their bytes one after another. A try that breaks off is
// followed by another after each of downloadRetryPauses, and asks only for the rest; so does a
// later check, while partial.rangesRecord names the same offer and the same requests. Gives way
// when the server answers a request with the whole archive (200), which a server that ignores
// Range does. The bytes are proven later, entry by entry, so no validator of the server's is
// needed to resume them. Progress counts the requests' bytes alone.
[[nodiscard]] Result<GiveWay> downloadSpans(const InstallContext& context, const ArchiveOffer& offer,
                                            const std::vector<ArchiveSpan>& requests,
                                            const PartialDownload& partial);

// The bytes that downloadSpans stored, read at their offsets in the archive of archiveSize; a
// read of bytes that no request fetched fails.
[[nodiscard]] Result<std::unique_ptr<ByteSource>> fetchedSpans(const PartialDownload& partial,
                                                               const std::vector<ArchiveSpan>& requests,
                                                               std::int64_t archiveSize);
