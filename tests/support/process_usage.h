#pragma once

#include <chrono>
#include <cstdint>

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
