#pragma once

#include <cstdint>

#include "base/error.h"
#include "core/fixed_values.h"
#include "zip/zip_reader.h"

// What one extraction may write.
struct ExtractionLimits {
  std::int64_t fileBytes = 0;   // for one file entry
  std::int64_t totalBytes = 0;  // for all file entries together
  std::int64_t entries = 0;     // entries of every kind
};

// The limits an installation extracts its archive with.
ExtractionLimits extractionLimits(const FixedValues& fixed);

// Counts an extraction against its limits, entry by entry, before anything of an entry is written.
class ExtractionBudget {
 public:
  explicit ExtractionBudget(const ExtractionLimits& limits) : limits_(limits) {}

  // One more entry: "ZIP hat zu viele Einträge" past the limit.
  [[nodiscard]] Result<void> takeEntry();
  // A file entry's recorded size, which the reader never lets its data exceed: "Datei im ZIP zu
  // groß: <name>" over the file limit, "ZIP zu groß: mehr als <total> entpackt" when the files so
  // far and this one together would pass the total.
  [[nodiscard]] Result<void> takeFile(const ZipEntry& entry);

 private:
  ExtractionLimits limits_;
  std::int64_t entries_ = 0;
  std::int64_t bytes_ = 0;
};
