/*
 * Maps archive entry names to cleaned paths below a destination and rejects those that leave it.
 * The Windows, POSIX and native variants share one routine and differ only in separator and
 * cleaning function. place() adds the limits and the name rules; it updates running totals and
 * known names, so an entry should pass through it once, in archive order.
 */
#include "zip/extraction_places.h"

#include <optional>

#include "base/paths.h"
#include "platform/native_paths.h"
#include "zip/windows_names.h"

namespace {

using Cleaner = std::string (*)(std::string_view);

std::optional<std::string> entryPathBy(std::string_view destination, std::string_view name, char separator,
                                       Cleaner clean) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::string root = clean(destination);
  std::string joined = root;
  joined.push_back(separator);
  for (char c : name) joined.push_back(c == '/' || c == '\\' ? separator : c);
  std::string path = clean(joined);
  if (path == root) return path;
  std::string prefix = root;
  if (prefix.back() != separator) prefix.push_back(separator);
  // The trailing separator matters: below "/a/b", the name "../bc/x" cleans to "/a/bc/x", which
  // starts with "/a/b" but not with "/a/b/".
  if (!path.starts_with(prefix)) return std::nullopt;
  return path;
}

std::string cleanWindows(std::string_view path) { return windowsPaths::clean(path); }
std::string cleanPosix(std::string_view path) { return posixPaths::clean(path); }
std::string cleanNative(std::string_view path) { return cleanPath(path); }

}  // namespace

std::optional<std::string> windowsEntryPath(std::string_view destination, std::string_view name) {
  return entryPathBy(destination, name, '\\', cleanWindows);
}

std::optional<std::string> posixEntryPath(std::string_view destination, std::string_view name) {
  return entryPathBy(destination, name, '/', cleanPosix);
}

std::optional<std::string> entryPath(std::string_view destination, std::string_view name) {
  return entryPathBy(destination, name, nativeSeparator, cleanNative);
}

ExtractionPlaces::ExtractionPlaces(const std::string& destination, const ExtractionLimits& limits)
    : root_(cleanPath(destination)), budget_(limits), names_(nativeSeparator) {}

std::string_view ExtractionPlaces::below(std::string_view placed) const {
  // placed must begin with root_, as the paths from place() do; the root itself gives an empty
  // result.
  placed.remove_prefix(root_.size());
  while (!placed.empty() && placed.front() == nativeSeparator) placed.remove_prefix(1);
  return placed;
}

Result<std::string> ExtractionPlaces::place(const ZipEntry& entry) {
  if (Result<void> counted = budget_.takeEntry(); !counted) return fail(counted.error());
  const Error refused{"ungültiger Pfad im ZIP"};
  std::optional<std::string> path = entryPath(root_, entry.name);
  // The raw name is tested, so an element that ".." later removes can still refuse the entry.
  if (!path || !windowsCanHold(entry.name)) return fail(refused);
  std::optional<std::string> spelled = names_.admit(below(*path), entry.isFolder);
  if (!spelled) return fail(refused);
  if (!entry.isFolder) {
    if (Result<void> taken = budget_.takeFile(entry); !taken) return fail(taken.error());
  }
  // After "Docs/a", an entry "docs/b" lands in "Docs/b".
  return joinPath({root_, *spelled});
}
