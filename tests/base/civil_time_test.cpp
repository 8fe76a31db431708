/*
 * Checks the conversions between moments in time and their text: UTC times written as RFC 3339,
 * the stamp that begins a log line, and RFC 3339 text read back to seconds since 1970. Text that
 * breaks the format or names an impossible date gives no value.
 */
#include "base/civil_time.h"

#include <gtest/gtest.h>

using namespace std::chrono;

// Cutting goes towards the past, also before 1970: half a second before the epoch becomes 23:59:59
// of the day before, not 00:00:00.
TEST(CivilTime, UtcTimesCutToWholeSeconds) {
  struct {
    system_clock::duration sinceEpoch;
    const char* rfc3339;
  } cases[] = {
      {seconds(0), "1970-01-01T00:00:00Z"},
      {seconds(1709644029) + milliseconds(999), "2024-03-05T13:07:09Z"},  // cut, not rounded
      {seconds(1709164800), "2024-02-29T00:00:00Z"},
      {seconds(951868799), "2000-02-29T23:59:59Z"},
      {milliseconds(-500), "1969-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rfc3339Utc(utcTime(system_clock::time_point(c.sinceEpoch))), c.rfc3339);
  }
}

TEST(CivilTime, LogStampHasZeroPaddedFieldsAndATrailingBlank) {
  EXPECT_EQ(logStamp({2024, 3, 5, 14, 7, 9}), "2024/03/05 14:07:09 ");
  EXPECT_EQ(logStamp({999, 12, 31, 0, 0, 0}), "0999/12/31 00:00:00 ");
}

// An offset is taken off to reach UTC: 14:37:09+01:30 is 13:07:09Z. Second 60 runs on into the
// next minute, so the leap second reads as midnight of 2017-01-01.
TEST(CivilTime, Rfc3339TimesReadToTheMomentTheyName) {
  struct {
    const char* text;
    std::optional<std::int64_t> secondsSince1970;
  } cases[] = {
      {"2024-03-05T13:07:09Z", 1709644029},
      {"2024-03-05t13:07:09z", 1709644029},
      {"2024-03-05T14:37:09+01:30", 1709644029},
      {"2024-03-05T08:07:09-05:00", 1709644029},
      {"2024-03-05T13:07:09.999Z", 1709644029},  // cut, as the log's times are
      {"2024-02-29T00:00:00Z", 1709164800},
      {"1970-01-01T00:00:00Z", 0},
      {"2016-12-31T23:59:60Z", 1483228800},  // a leap second
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-03-05T24:00:00Z", std::nullopt},
      {"2024-03-05T13:60:00Z", std::nullopt},
      {"2024-03-05T13:07:09", std::nullopt},  // no offset
      {"2024-03-05 13:07:09Z", std::nullopt},
      {"2024-03-05T13:07:09.Z", std::nullopt},
      {"2024-03-05T13:07:09+0100", std::nullopt},
      {"2024-03-05T13:07:09+24:00", std::nullopt},
      {"2024-3-5T13:07:09Z", std::nullopt},
      {"2024-03-05T13:07:09Z ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<sys_seconds> read = readRfc3339(c.text);
    ASSERT_EQ(read.has_value(), c.secondsSince1970.has_value()) << c.text;
    // Both sides may be empty for refused text, and an empty optional must not be dereferenced.
    if (read) EXPECT_EQ(read->time_since_epoch().count(), *c.secondsSince1970) << c.text;
  }
}
