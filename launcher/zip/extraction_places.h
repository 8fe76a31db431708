#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "zip/entry_names.h"
#include "zip/extraction_limits.h"
#include "zip/zip_reader.h"

// Where an archive entry lands below a destination folder. The name's "/" and "\" both separate
// its elements, and the joined path is cleaned lexically, so ".." elements remove the elements
// before them and a leading separator stays below the destination. None when the cleaned path is
// neither the destination itself nor below it (compared byte for byte), or when the name holds a
// NUL byte, which no file name can hold.
std::optional<std::string> windowsEntryPath(std::string_view destination, std::string_view name);
std::optional<std::string> posixEntryPath(std::string_view destination, std::string_view name);

// By this system's own rules.
std::optional<std::string> entryPath(std::string_view destination, std::string_view name);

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
