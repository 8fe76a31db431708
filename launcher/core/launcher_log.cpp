/*
 * Stamps each message and writes it under a lock to the log file, or to standard error while none
 * is open.
 */
#include "core/launcher_log.h"

#include <chrono>

#include "platform/local_time.h"

bool LauncherLog::openFile(const std::string& path, std::int64_t limit) {
  std::lock_guard lock(mu_);
  file_.emplace(path, limit);
  if (file_->open()) return true;
  // An engaged file_ is what line takes as open, so a failed one must be dropped.
  file_.reset();
  return false;
}

void LauncherLog::line(std::string_view message) {
  std::string text = logStamp(localTime(std::chrono::system_clock::now()));
  text += message;
  if (text.empty() || text.back() != '\n') text += '\n';
  std::lock_guard lock(mu_);
  if (file_) {
    file_->write(text);
  } else {
    writeStandardError(text);
  }
}

LauncherLog& processLog() {
  static LauncherLog log;
  return log;
}
