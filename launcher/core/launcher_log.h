#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/log_sink.h"
#include "base/text_format.h"
#include "core/log_writer.h"

// The launcher log: every line is the local date and time, a blank, the message and a line
// feed, written in one piece. Lines go to standard error until a file is set.
class LauncherLog : public LogSink {
 public:
  // From now on lines go to the file at path, moved to its one backup past limit as the agent's
  // log is; false, and lines keep going to standard error, when it cannot be opened. Set during
  // start-up.
  bool openFile(const std::string& path, std::int64_t limit);

  // Writes one line; failures to write are ignored.
  void line(std::string_view message) override;

 private:
  std::mutex mu_;  // lines from different tasks never interleave
  std::optional<LogWriter> file_;
};

// The one log of the process, through which every part of the launcher writes.
LauncherLog& processLog();

template <class... Args>
void logLine(std::string_view pattern, const Args&... args) {
  processLog().line(formatText(pattern, args...));
}
