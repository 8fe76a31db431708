/*
 * Charges entries and file sizes against running totals, checking before adding, so a refused
 * entry leaves the total that refused it unchanged.
 */
#include "zip/extraction_limits.h"

#include <algorithm>
#include <string>

namespace {

// A size as the error texts give it: in the largest binary unit that holds it whole.
std::string sizeText(std::int64_t bytes) {
  constexpr struct {
    std::int64_t size;
    const char* name;
  } units[] = {
      {std::int64_t{1} << 30, "GiB"}, {std::int64_t{1} << 20, "MiB"}, {std::int64_t{1} << 10, "KiB"}};
  // 1610612736 bytes are no whole number of GiB, so they read "1536 MiB".
  for (const auto& unit : units)
    if (bytes >= unit.size && bytes % unit.size == 0)
      return std::to_string(bytes / unit.size) + " " + unit.name;
  return std::to_string(bytes) + " Byte";
}

}  // namespace

ExtractionLimits extractionLimits(const FixedValues& fixed) {
  return {fixed.fileLimit, fixed.extractedLimit, fixed.entryLimit};
}

[[nodiscard]] Result<void> ExtractionBudget::takeEntry() {
  if (entries_ >= limits_.entries) return fail("ZIP hat zu viele Einträge");
  ++entries_;
  return {};
}

[[nodiscard]] Result<void> ExtractionBudget::takeFile(const ZipEntry& entry) {
  const auto limit = [](std::int64_t bytes) {
    // A negative limit becomes zero; the cast alone would turn it into a huge one.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0));
  };
  if (entry.size > limit(limits_.fileBytes)) return fail("Datei im ZIP zu groß: " + entry.name);
  // Comparing with what is left avoids a sum that could overflow: with 70 of 100 taken, 30 passes
  // and 31 is refused.
  if (entry.size > limit(limits_.totalBytes - bytes_))
    return fail("ZIP zu groß: mehr als " + sizeText(limits_.totalBytes) + " entpackt");
  bytes_ += static_cast<std::int64_t>(entry.size);
  return {};
}
