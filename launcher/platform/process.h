#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// One program to start, hidden, with exactly this environment ("NAME=value" entries).
struct ProcessCommand {
  std::string program;
  std::vector<std::string> arguments;
  std::string workingFolder;
  std::vector<std::string> environment;
};

// Receives what the process writes to its standard output and standard error, in order.
using OutputSink = std::function<void(std::string_view)>;

// A started process. Its standard input is the null device; its standard output and standard
// error share one pipe, which a reader of its own copies to the sink.
class RunningProcess {
 public:
  virtual ~RunningProcess() = default;
  virtual long pid() const = 0;
  // Waits until the process has ended and its output has been read to its end, that is until
  // every process that inherited the pipe has closed it. Gives none for exit code 0, else the
  // exit text ("exit status 1", "signal: killed").
  [[nodiscard]] virtual Result<void> wait() = 0;
  // Ends the process at once (exit code 1 on Windows, SIGKILL elsewhere); a process that has
  // already ended is left alone.
  virtual void kill() = 0;
};

// Starts the process; an error reads "fork/exec <program>: <system message>".
[[nodiscard]] Result<std::shared_ptr<RunningProcess>> startProcess(const ProcessCommand& command, OutputSink sink);
