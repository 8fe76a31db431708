#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/log_sink.h"
#include "base/text_format.h"
#include "platform/files.h"

// The launcher log: every line is the local date and time, a blank, the message and a line
// feed, written in one piece. Lines go to standard error until a file is set.
class LauncherLog : public LogSink {
 public:
  // From now on lines go to this file; set once, during start-up.
  void setFile(AppendFile file);

  // Writes one line; failures to write are ignored.
  void line(std::string_view message) override;

 private:
  std::mutex mu_;  // lines from different tasks never interleave
  std::optional<AppendFile> file_;
};

// The one log of the process, through which every part of the launcher writes.
LauncherLog& processLog();

template <class... Args>
void logLine(std::string_view pattern, const Args&... args) {
  processLog().line(formatText(pattern, args...));
}
