/*
 * Converts between moments and calendar text, in whole seconds. Outward, utcTime splits a moment
 * into fields, which logStamp and rfc3339Utc print as they stand, with no zone conversion of their
 * own. Inward, readRfc3339 eats a view from the front through small takers that remove what they
 * matched, and checks the date and clock ranges only after the whole text is read.
 */
#include "base/civil_time.h"

#include <cstdio>
#include <optional>

CivilTime utcTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Whole seconds, cut rather than rounded, also before 1970.
  auto secs = floor<seconds>(t);
  // Cut downwards again, so that a moment before 1970 falls in the day that holds it: second -1
  // gives day -1 and 86399 seconds into it, 23:59:59.
  auto days = floor<std::chrono::days>(secs);
  year_month_day date{sys_days(days)};
  hh_mm_ss<seconds> clock{secs - days};
  return {static_cast<int>(date.year()),
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())),
          static_cast<int>(clock.hours().count()),
          static_cast<int>(clock.minutes().count()),
          static_cast<int>(clock.seconds().count())};
}

std::string logStamp(const CivilTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return buf;
}

std::string rfc3339Utc(const CivilTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return buf;
}

namespace {

// Reads exactly digits decimal digits at the start of text.
std::optional<int> takeDigits(std::string_view& text, std::size_t digits) {
  if (text.size() < digits) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  // The digits are removed only after all of them matched, so a failed call leaves text as it was;
  // the fraction loop in readRfc3339 relies on this to stop right before the offset.
  text.remove_prefix(digits);
  return value;
}

bool takeChar(std::string_view& text, std::string_view oneOf) {
  if (text.empty() || oneOf.find(text[0]) == std::string_view::npos) return false;
  text.remove_prefix(1);
  return true;
}

// The offset from UTC at the end of an RFC 3339 time: "Z", or "+HH:MM" / "-HH:MM".
std::optional<std::chrono::minutes> takeOffset(std::string_view& text) {
  if (takeChar(text, "Zz")) return std::chrono::minutes(0);
  if (text.empty() || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  const int sign = text[0] == '-' ? -1 : 1;
  text.remove_prefix(1);
  std::optional<int> hours = takeDigits(text, 2);
  if (!hours || !takeChar(text, ":")) return std::nullopt;
  std::optional<int> minutes = takeDigits(text, 2);
  if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  // The sign covers the minutes too: "-01:30" gives -(1 * 60 + 30) = -90.
  return std::chrono::minutes(sign * (*hours * 60 + *minutes));
}

}  // namespace

std::optional<std::chrono::sys_seconds> readRfc3339(std::string_view text) {
  using namespace std::chrono;
  std::optional<int> y = takeDigits(text, 4);
  if (!y || !takeChar(text, "-")) return std::nullopt;
  std::optional<int> m = takeDigits(text, 2);
  if (!m || !takeChar(text, "-")) return std::nullopt;
  std::optional<int> d = takeDigits(text, 2);
  if (!d || !takeChar(text, "Tt")) return std::nullopt;
  std::optional<int> hh = takeDigits(text, 2);
  if (!hh || !takeChar(text, ":")) return std::nullopt;
  std::optional<int> mm = takeDigits(text, 2);
  if (!mm || !takeChar(text, ":")) return std::nullopt;
  std::optional<int> ss = takeDigits(text, 2);
  if (!ss) return std::nullopt;
  if (takeChar(text, ".")) {
    // A point needs at least one digit after it; further ones are read and dropped.
    if (!takeDigits(text, 1)) return std::nullopt;
    while (takeDigits(text, 1)) {
    }
  }
  std::optional<minutes> offset = takeOffset(text);
  const year_month_day date{year(*y), month(static_cast<unsigned>(*m)), day(static_cast<unsigned>(*d))};
  if (!offset || !text.empty() || !date.ok() || *hh > 23 || *mm > 59 || *ss > 60) return std::nullopt;
  // The offset is local time minus UTC and so is taken away: 01:30 at +01:30 is 00:00 UTC. A
  // second of 60 simply carries over into the next minute.
  return sys_days(date) + hours(*hh) + minutes(*mm) + seconds(*ss) - *offset;
}
