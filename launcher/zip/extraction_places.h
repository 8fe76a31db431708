#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "zip/entry_names.h"
#include "zip/extraction_limits.h"
#include "zip/zip_reader.h"

// Where the entries of one archive land below a destination folder, taken in the archive's order:
// each is counted against the extraction's limits and admitted by the path rules before anything
// of it is written, by whatever means its content then arrives.
class ExtractionPlaces {
 public:
  ExtractionPlaces(const std::string& destination, const ExtractionLimits& limits);

  // Where the entry lands, folder entries included. "ungültiger Pfad im ZIP" when it would land
  // outside the destination, when Windows cannot hold its name, or when it takes the place of an
  // earlier entry, letter case aside (entries may share a folder however they spell it, and land
  // in it as it was spelled first); the limit's own error past a limit.
  [[nodiscard]] Result<std::string> place(const ZipEntry& entry);

  // The part of a placed path below the destination.
  std::string_view below(std::string_view placed) const;

 private:
  std::string root_;
  ExtractionBudget budget_;
  EntryNames names_;
};
