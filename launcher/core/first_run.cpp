/*
 * Detects a first run by its missing marker file, registers autostart if the installation is not
 * portable, and writes the marker.
 */
#include "core/first_run.h"

#include "base/civil_time.h"
#include "platform/files.h"
#include "platform/native_paths.h"

std::string firstRunMarker(std::chrono::system_clock::time_point now) {
  return "{\"first_run\":\"" + rfc3339Utc(utcTime(now)) + "\"}";
}

bool recordFirstRun(const FolderLayout& folders, const std::function<void(bool)>& registerAutostart) {
  std::string marker = joinPath({folders.dataDir, "launcher.json"});
  bool firstRun = !statReadable(marker);
  if (!firstRun) return false;
  if (!folders.portable) registerAutostart(true);
  // If this write fails, the next start counts as a first run again.
  ignoreError(writeFile(marker, firstRunMarker(std::chrono::system_clock::now())));
  return true;
}
