#include "core/launcher_log.h"

#include <chrono>

#include "platform/local_time.h"

void LauncherLog::setFile(AppendFile file) {
  std::lock_guard lock(mu_);
  file_.emplace(std::move(file));
}

void LauncherLog::line(std::string_view message) {
  std::string text = logStamp(localTime(std::chrono::system_clock::now()));
  text += message;
  if (text.empty() || text.back() != '\n') text += '\n';
  std::lock_guard lock(mu_);
  if (file_) {
    ignoreError(file_->write(text));
  } else {
    writeStandardError(text);
  }
}

LauncherLog& processLog() {
  static LauncherLog log;
  return log;
}
