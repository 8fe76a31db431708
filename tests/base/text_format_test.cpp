/*
 * Fixes the exact text that formatText and durationText produce, down to the odd cases. The forms
 * follow Go's fmt package and its durations, such as <nil>, %!s(MISSING) and 1m0s.
 */
#include "base/text_format.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(TextFormat, VerbsPrintEachKindOfArgument) {
  Result<void> none;
  // With %v a failed Result prints its error's message, while a successful Result<void> prints
  // <nil>.
  Result<void> failed = fail("exit status 1");
  EXPECT_EQ(formatText("Start %s, portable %v", "1.0.0", false), "Start 1.0.0, portable false");
  EXPECT_EQ(formatText("portable %v", true), "portable true");
  EXPECT_EQ(formatText("ZIP HTTP %d", 404), "ZIP HTTP 404");
  EXPECT_EQ(formatText("Agent beendet (%v), Neustart in %v", none, 2s),
            "Agent beendet (<nil>), Neustart in 2s");
  EXPECT_EQ(formatText("Agent beendet (%v), Neustart in %v", failed, 60s),
            "Agent beendet (exit status 1), Neustart in 1m0s");
  EXPECT_EQ(formatText("Update: %v", Error{"kein Update-Schlüssel"}), "Update: kein Update-Schlüssel");
  EXPECT_EQ(formatText("%v", std::string("Text")), "Text");
}

TEST(TextFormat, PercentSignsAndMissingArguments) {
  EXPECT_EQ(formatText("100%% fertig"), "100% fertig");
  // A verb without an argument leaves a visible mark in the text instead of failing, and a lone
  // percent sign at the end stays as it is.
  EXPECT_EQ(formatText("a %s b %d"), "a %!s(MISSING) b %!d(MISSING)");
  EXPECT_EQ(formatText("ends in %"), "ends in %");
  EXPECT_EQ(formatText("%s%s", "a", "b"), "ab");
}

// From a minute up the smaller units are kept even when zero, so 3600s gives "1h0m0s". Below a
// second the unit shrinks instead: 1250us gives "1.25ms".
TEST(TextFormat, DurationsInTheShortForm) {
  struct {
    std::chrono::nanoseconds d;
    const char* text;
  } cases[] = {
      {0s, "0s"},       {2s, "2s"},       {5s, "5s"},       {15s, "15s"},
      {60s, "1m0s"},    {90s, "1m30s"},   {300s, "5m0s"},   {3600s, "1h0m0s"},
      {6h, "6h0m0s"},   {1500ms, "1.5s"}, {300ms, "300ms"}, {1250us, "1.25ms"},
      {999ns, "999ns"}, {1us, "1µs"},     {-2s, "-2s"},     {61001ms, "1m1.001s"},
  };
  for (const auto& c : cases) EXPECT_EQ(durationText(c.d), c.text) << c.d.count() << "ns";
}
