/*
 * Joins a destination and an entry name under one separator, cleans the result and accepts it only
 * if it is still the destination or below it. The public functions share this one check and differ
 * just in their separator and cleaning rules.
 */
#include "zip/entry_path.h"

#include <optional>

#include "base/paths.h"
#include "platform/native_paths.h"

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
  // The closing separator keeps siblings out: for the root "/out", the name "../outer/a" leads to
  // "/outer/a", which starts with "/out" but not with "/out/". A root that already ends in a
  // separator gets no second one.
  if (prefix.back() != separator) prefix.push_back(separator);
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
