#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "platform/input_file.h"
#include "zip/extraction_limits.h"

// Writes every entry of a ZIP archive below destination, in the order of its central directory,
// creating folders as entries need them. An entry is refused with "ungültiger Pfad im ZIP" when
// it would land outside destination, when Windows cannot hold its name, or when it takes the
// place of an earlier entry, letter case aside; entries may share a folder however they spell
// it, and land in it as it was spelled first. An entry past the limits refuses the archive with
// the limit's own error before anything of it is written, and every file is written whole and
// verified; a folder entry that cannot be made fails the extraction with the system's error,
// empty folders being part of what an archive holds. On success destination exists and all of it is on the
// disk (flushTree), so that a power cut after it cannot leave it half there. Files are written on a few
// threads, as hashing and inflating cost the processor. Nothing is rolled back: on a failure the entries
// before the failing one stay, and none after it does. entryWritten, when given, is called after each entry
// that was written, one call at a time.
[[nodiscard]] Result<void> unzip(const std::string& archive, const std::string& destination,
                                 const ExtractionLimits& limits,
                                 const std::function<void()>& entryWritten = {});
// The same for an archive already open, read through that handle.
[[nodiscard]] Result<void> unzip(InputFile archive, const std::string& destination,
                                 const ExtractionLimits& limits,
                                 const std::function<void()>& entryWritten = {});
