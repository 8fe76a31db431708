#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "support/process_usage.h"

void readProcFolder(const std::filesystem::path& proc, long ticksPerSecond, ProcessUsage& usage) {
  // utime and stime, the 14th and 15th fields of stat; the command's name before them may hold
  // blanks and parentheses.
  std::ifstream stat(proc / "stat");
  std::string line;
  if (std::getline(stat, line) && line.rfind(')') != std::string::npos) {
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skipped;
    for (int field = 3; field < 14; ++field) fields >> skipped;
    long long user = 0, system = 0;
    if (fields >> user >> system)
      usage.cpuTime = std::chrono::milliseconds((user + system) * 1000 / ticksPerSecond);
  }
  std::error_code ec;
  int handles = 0;
  for (std::filesystem::directory_iterator it(proc / "fd", ec), end; !ec && it != end; it.increment(ec))
    ++handles;
  if (!ec) usage.handles = handles;
}
