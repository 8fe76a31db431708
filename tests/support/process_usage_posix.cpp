/*
 * Reads a process's usage from /proc: readProcFolder fills the processor time and descriptor
 * count, the status file the memory and thread figures.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/process_usage.h"

namespace fs = std::filesystem;

namespace {

// A "Name:  <n> kB" line of /proc/<pid>/status, in bytes.
std::int64_t statusBytes(const std::string& line) {
  // stoll skips the blanks before the number and stops at the unit, so "VmRSS:  12 kB" gives
  // 12288.
  return std::stoll(line.substr(line.find(':') + 1)) * 1024;
}

}  // namespace

ProcessUsage usageOf(long pid) {
  const fs::path proc = "/proc/" + std::to_string(pid);
  ProcessUsage usage;
  readProcFolder(proc, sysconf(_SC_CLK_TCK), usage);
  // A file that does not open gives no lines, so these fields stay zero.
  std::ifstream status(proc / "status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) usage.residentBytes = statusBytes(line);
    if (line.starts_with("VmHWM:")) usage.peakResidentBytes = statusBytes(line);
    if (line.starts_with("Threads:")) usage.threads = std::stoi(line.substr(8));
  }
  return usage;
}

std::optional<fs::path> linuxProcFolder(long pid) {
  fs::path proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  if (!fs::exists(proc, ec)) return std::nullopt;
  return proc;
}
