#include "base/civil_time.h"

#include <gtest/gtest.h>

using namespace std::chrono;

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
