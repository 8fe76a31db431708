#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// A calendar date and wall-clock time, local or UTC as its source says.
struct CivilTime {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

CivilTime utcTime(std::chrono::system_clock::time_point t);

// "2024/03/05 14:07:09 ", the prefix of every launcher log line.
std::string logStamp(const CivilTime& t);

// "2024-03-05T13:07:09Z" for a UTC time.
std::string rfc3339Utc(const CivilTime& t);

// The moment that an RFC 3339 time names ("2026-12-01T00:00:00Z", "2026-12-01t01:30:00.5+01:30"),
// in whole seconds since 1970 (a fraction is cut); nothing when text is not such a time or names
// a date that does not exist. A leap second counts as the next second.
std::optional<std::chrono::sys_seconds> readRfc3339(std::string_view text);
