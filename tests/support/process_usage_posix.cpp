#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/process_usage.h"

namespace fs = std::filesystem;

namespace {

// utime and stime, the 14th and 15th fields of /proc/<pid>/stat, in clock ticks; the command's
// name before them may hold blanks and parentheses.
std::chrono::milliseconds cpuTimeOf(const fs::path& proc) {
  std::ifstream in(proc / "stat");
  std::string line;
  if (!std::getline(in, line) || line.rfind(')') == std::string::npos) return {};
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string skipped;
  for (int field = 3; field < 14; ++field) fields >> skipped;
  long long user = 0, system = 0;
  fields >> user >> system;
  return std::chrono::milliseconds((user + system) * 1000 / sysconf(_SC_CLK_TCK));
}

// A "Name:  <n> kB" line of /proc/<pid>/status, in bytes.
std::int64_t statusBytes(const std::string& line) {
  return std::stoll(line.substr(line.find(':') + 1)) * 1024;
}

}  // namespace

ProcessUsage usageOf(long pid) {
  const fs::path proc = "/proc/" + std::to_string(pid);
  ProcessUsage usage;
  usage.cpuTime = cpuTimeOf(proc);
  std::ifstream status(proc / "status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) usage.residentBytes = statusBytes(line);
    if (line.starts_with("VmHWM:")) usage.peakResidentBytes = statusBytes(line);
    if (line.starts_with("Threads:")) usage.threads = std::stoi(line.substr(8));
  }
  std::error_code ec;
  for (fs::directory_iterator it(proc / "fd", ec), end; !ec && it != end; it.increment(ec)) ++usage.handles;
  return usage;
}
