#pragma once

#include <chrono>
#include <string>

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
