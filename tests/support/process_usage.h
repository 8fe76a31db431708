#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

// What a running process has used and holds at one moment, as the system reports it.
struct ProcessUsage {
  std::chrono::milliseconds cpuTime{0};  // user and system time together
  std::int64_t residentBytes = 0;        // now
  std::int64_t peakResidentBytes = 0;    // the most so far
  int threads = 0;
  int handles = 0;  // open file descriptors, or handles on Windows
};

// All zero for a process that cannot be looked at.
ProcessUsage usageOf(long pid);

// The folder of the process in Linux's /proc, as the test opens it (under Wine on drive Z:, found
// by the Windows program's path); none where there is no such folder.
std::optional<std::filesystem::path> linuxProcFolder(long pid);

// What Linux's folder of a process in /proc tells (under Wine, on drive Z:): the user and system
// time of all its threads, counted in ticksPerSecond, and its open descriptors. What it cannot
// read stays as it was.
void readProcFolder(const std::filesystem::path& proc, long ticksPerSecond, ProcessUsage& usage);
