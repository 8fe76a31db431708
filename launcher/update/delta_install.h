#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "update/archive_download.h"
#include "update/archive_index.h"
#include "update/fetch_app.h"
#include "update/span_download.h"

// What a delta install did, or why it gave way to the whole archive.
struct DeltaOutcome {
  GiveWay gaveWay;                     // set: nothing of use is left, the whole archive is needed
  std::vector<std::string> builtFrom;  // the folders that files were copied from, in the basis' order
  std::int64_t files = 0;              // file entries of the archive
  std::int64_t fetchedFiles = 0;       // of them fetched rather than copied
  std::int64_t fetchedBytes = 0;       // of the archive, in all requests
};

// Builds in extraction, which must not exist yet, the folder that extracting the archive of
// offer would give, by index: each file entry whose path holds a file of the same size and
// SHA-256 (hashed as it is copied) in one of the folders (complete versions, the running one
// first) is copied from there, on a few threads; the others are fetched with downloadSpans and
// checked against their CRC-32, sizes and SHA-256. Every entry is placed by the rules and limits of an
// extraction before anything is written, and a refusal there is an error, as it is for the
// archive; so is a folder entry that cannot be made. Gives way (the extraction then holds whatever was
// written) when more than half the archive would be fetched (judged by the sizes before anything is copied,
// by a sample of the files of the same size, and again after the copies), when the server does not serve the
// ranges asked for, and when fetched bytes are not what the index says. On success everything is on the disk.
[[nodiscard]] Result<DeltaOutcome> installDelta(const InstallContext& context, const ArchiveOffer& offer,
                                                const ArchiveIndex& index,
                                                const std::vector<std::string>& folders,
                                                const std::string& extraction,
                                                const PartialDownload& partial);
