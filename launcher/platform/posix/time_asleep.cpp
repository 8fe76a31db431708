#include <time.h>

#include <algorithm>

#include "platform/system_clock.h"

namespace {

std::chrono::nanoseconds clockTime(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace

// CLOCK_BOOTTIME goes on while the system is suspended; CLOCK_MONOTONIC stands still.
std::chrono::milliseconds timeAsleep() {
  auto asleep = clockTime(CLOCK_BOOTTIME) - clockTime(CLOCK_MONOTONIC);
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(asleep));
}
