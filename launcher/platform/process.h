#pragma once

#include <chrono>
#include <cstdint>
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
  // Once the program has ended, what is left of the output is read for at most this long: the
  // launcher's FixedValues::outputGrace.
  std::chrono::milliseconds outputGrace{};
};

// Receives what the process writes to its standard output and standard error, in order.
using OutputSink = std::function<void(std::string_view)>;

// A started process and everything it starts: its tree. Its standard input is the null device;
// its standard output and standard error share one pipe, which a reader of its own copies to the
// sink. The tree never outlives the object, nor the launcher.
class RunningProcess {
 public:
  virtual ~RunningProcess() = default;
  virtual long pid() const = 0;
  // Waits until the process has ended, then ends whatever it started that still runs and reads
  // what is left of the output for at most the command's grace; a process that holds the pipe
  // still (one that left the tree) cannot hold up the end. Gives none for exit code 0, else the
  // exit text ("exit status 1", "signal: killed").
  [[nodiscard]] virtual Result<void> wait() = 0;
  // Ends the process at once (exit code 1 on Windows, SIGKILL elsewhere), and its tree; a process
  // that has already ended is left alone. On Windows the rest of the tree ends in wait().
  virtual void kill() = 0;
  // Why the process runs without the system's hold on its tree (on Windows: a job object that
  // could not be made or joined, as inside a restrictive job of another program); empty when it
  // runs with it. Such a process is still ended by kill(), its own children are not.
  virtual std::string outsideJob() const { return ""; }
};

// Starts the process; an error reads "fork/exec <program>: <system message>".
[[nodiscard]] Result<std::shared_ptr<RunningProcess>> startProcess(const ProcessCommand& command,
                                                                   OutputSink sink);

// Ties the trees that startProcess makes to the launcher's life: when the launcher's process ends
// in any way, SIGKILL included, every tree it started ends with it. Called at start, before other
// threads run; later calls do nothing.
void tieProcessTreesToLauncher();

// How the end of a process with a non-zero exit code reads: "exit status 1", and for codes of
// 0x10000 and above (Windows status codes) "exit status 0xc0000005".
std::string exitStatusText(std::uint32_t code);

// A Windows command line that a program's argument parser splits back into exactly these
// arguments: each one quoted where it holds blanks or quotes, backslashes doubled before quotes.
std::string windowsCommandLine(const std::vector<std::string>& arguments);
std::string windowsArgument(std::string_view argument);
