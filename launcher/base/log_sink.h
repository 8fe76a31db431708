#pragma once

#include <string_view>

#include "base/text_format.h"

// Where the lines of the launcher log go. Parts below the launcher's core receive one, so that
// they log without reaching up to the log itself.
class LogSink {
 public:
  virtual ~LogSink() = default;

  // Writes one line; failures to write are ignored.
  virtual void line(std::string_view message) = 0;

  // One line from a printf-style pattern (see formatText).
  template <class... Args>
  void format(std::string_view pattern, const Args&... args) {
    line(formatText(pattern, args...));
  }
};
