/*
 * Keeps the list of failed versions as a JSON file in the data folder. Reading is lenient:
 * failedVersions skips malformed entries and returns a set, so a version recorded twice appears
 * once. Recording reads the present entries, appends one and swaps the whole file through a
 * temporary one.
 */
#include "agent/failed_versions.h"

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/native_paths.h"

namespace {

// The record's entries: {"failed": [{"version": ..., "reason": ...}, ...]}. An unreadable record
// gives none, so that it never keeps a version from running that did not fail.
nlohmann::json failedEntries(const std::string& path) {
  Result<std::string> text = readFile(path);
  if (!text) return nlohmann::json::array();
  // Exceptions are off, so bad JSON gives a discarded value, which fails the is_object test below.
  nlohmann::json record = nlohmann::json::parse(*text, nullptr, false);
  if (!record.is_object() || !record.contains("failed") || !record["failed"].is_array())
    return nlohmann::json::array();
  return record["failed"];
}

}  // namespace

std::set<std::string> failedVersions(const std::string& dataDir) {
  std::set<std::string> versions;
  for (const nlohmann::json& entry : failedEntries(joinPath({dataDir, kFailedVersions}))) {
    if (entry.is_object() && entry.contains("version") && entry["version"].is_string())
      versions.insert(entry["version"].get<std::string>());
  }
  return versions;
}

Result<void> recordFailedVersion(const std::string& dataDir, const std::string& version,
                                 const std::string& reason) {
  const std::string path = joinPath({dataDir, kFailedVersions});
  nlohmann::json entries = failedEntries(path);
  entries.push_back({{"version", version}, {"reason", reason}});
  const nlohmann::json record{{"failed", entries}};
  // Invalid UTF-8 in the reason is replaced; the default handler would throw instead.
  const std::string text = record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  const std::string fresh = path + ".tmp";
  // The new text must be on the disk before the rename gives it the record's name; a failed write
  // returns with the old record untouched.
  if (Result<void> written = writeFileFlushed(fresh, text); !written) return written;
  if (Result<void> renamed = renameReplacing(fresh, path); !renamed) return renamed;
  return flushFolder(dataDir);
}
