/*
 * Turns a clock reading into local calendar fields, with full years and months from 1.
 */
#include "platform/local_time.h"

#include <ctime>

CivilTime localTime(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_s(&tm, &secs);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}
