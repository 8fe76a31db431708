#include "zip/extraction_places.h"

#include <optional>

#include "platform/native_paths.h"
#include "zip/entry_path.h"
#include "zip/windows_names.h"

ExtractionPlaces::ExtractionPlaces(const std::string& destination, const ExtractionLimits& limits)
    : root_(cleanPath(destination)), budget_(limits), names_(nativeSeparator) {}

std::string_view ExtractionPlaces::below(std::string_view placed) const {
  placed.remove_prefix(root_.size());
  while (!placed.empty() && placed.front() == nativeSeparator) placed.remove_prefix(1);
  return placed;
}

Result<std::string> ExtractionPlaces::place(const ZipEntry& entry) {
  if (Result<void> counted = budget_.takeEntry(); !counted) return fail(counted.error());
  const Error refused{"ungültiger Pfad im ZIP"};
  std::optional<std::string> path = entryPath(root_, entry.name);
  if (!path || !windowsCanHold(entry.name)) return fail(refused);
  std::optional<std::string> spelled = names_.admit(below(*path), entry.isFolder);
  if (!spelled) return fail(refused);
  if (!entry.isFolder) {
    if (Result<void> taken = budget_.takeFile(entry); !taken) return fail(taken.error());
  }
  return joinPath({root_, *spelled});
}
