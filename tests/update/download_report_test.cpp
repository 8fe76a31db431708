// What the user and the log are told while an archive downloads.
#include "update/download_report.h"

#include <gtest/gtest.h>

#include "support/agent_installation.h"
#include "support/manual_clock.h"
#include "support/recorded_texts.h"

using namespace std::chrono_literals;

namespace {

// A report of version 1.4.2 on a launcher state of its own, with its status entry recorded.
struct ReportedDownload {
  ReportedDownload() { state.clock = &clock; }

  AgentInstallation installation;
  LauncherState& state = installation.state();
  ManualClock clock;
  RecordedTexts status{state.status};
  DownloadReport report{state, "1.4.2"};
  DownloadEvents events = report.events();
};

}  // namespace

TEST(DownloadReport, LengthsAreMegabytesWithOneDecimal) {
  const struct {
    std::int64_t bytes;
    const char* text;
  } cases[] = {{0, "0.0 MB"},         {49'999, "0.0 MB"},        {50'000, "0.1 MB"},
               {1'000'000, "1.0 MB"}, {150'349'999, "150.3 MB"}, {209'715'200, "209.7 MB"}};
  for (const auto& c : cases) EXPECT_EQ(megabytesText(c.bytes), c.text) << c.bytes;
}

TEST(DownloadReport, WhatAnUpdateFetchedIsToldInRoundSizesAndCountsWithTheirThousandsMarked) {
  const struct {
    std::int64_t n;
    const char* text;
  } counts[] = {{0, "0"}, {999, "999"}, {1000, "1.000"}, {3002, "3.002"}, {1'234'567, "1.234.567"}};
  for (const auto& c : counts) EXPECT_EQ(countText(c.n), c.text) << c.n;
  const struct {
    std::int64_t bytes;
    const char* text;
  } sizes[] = {{0, "0 KB"},
               {1, "1 KB"},
               {999, "1 KB"},
               {1000, "1 KB"},
               {1001, "2 KB"},
               {48'000, "48 KB"},
               {999'000, "999 KB"},
               {999'001, "1 MB"},
               {1'000'000, "1 MB"},
               {1'499'999, "1 MB"},
               {1'500'000, "2 MB"},
               {150'499'999, "150 MB"},
               {150'500'000, "151 MB"}};
  for (const auto& c : sizes) EXPECT_EQ(roundSizeText(c.bytes), c.text) << c.bytes;
}

TEST(DownloadReport, TheStatusEntryShowsEveryFifthPercentOrEveryFifthMegabyte) {
  {
    ReportedDownload d;
    EXPECT_FALSE(d.report.shown());
    d.events.started(0, 1000);
    for (std::int64_t stored = 7; stored < 1000; stored += 7) d.events.progress(stored);
    d.events.progress(1000);
    std::vector<std::string> expected;
    for (int percent = 0; percent <= 100; percent += 5)
      expected.push_back("Update 1.4.2 wird geladen: " + std::to_string(percent) + " %");
    EXPECT_EQ(d.status.get(), expected);
    EXPECT_TRUE(d.report.shown());
  }
  {
    ReportedDownload d;  // a length that neither the list nor the server gives
    d.events.started(0, -1);
    for (std::int64_t stored = 100'000; stored <= 12'000'000; stored += 100'000) d.events.progress(stored);
    EXPECT_EQ(d.status.get(),
              (std::vector<std::string>{"Update 1.4.2 wird geladen: 0 MB", "Update 1.4.2 wird geladen: 5 MB",
                                        "Update 1.4.2 wird geladen: 10 MB"}));
  }
}

TEST(DownloadReport, TheLogTellsEachStartAndTheEndWithTheTimeAndTheRateOfWhatWasFetched) {
  ReportedDownload d;
  d.events.started(75'100'000, 150'300'000);  // what an earlier launcher stored
  d.clock.advance(4s);
  d.events.started(100'000'000, 150'300'000);  // a try after the connection broke
  d.clock.advance(6s);
  d.events.finished(150'300'000);
  EXPECT_EQ(logMessages(d.installation.launcherLog()),
            (std::vector<std::string>{"Update 1.4.2: Download ab 75.1 MB fortgesetzt (von 150.3 MB)",
                                      "Update 1.4.2: Download ab 100.0 MB fortgesetzt (von 150.3 MB)",
                                      "Update 1.4.2: 75.2 MB geladen in 10s (7.5 MB/s)"}));

  ReportedDownload fresh;
  fresh.events.started(0, -1);
  fresh.clock.advance(12500ms);
  fresh.events.finished(150'300'000);
  EXPECT_EQ(logMessages(fresh.installation.launcherLog()),
            (std::vector<std::string>{"Update 1.4.2: Download von unbekannter Gr\u00f6\u00dfe",
                                      "Update 1.4.2: 150.3 MB geladen in 12.5s (12.0 MB/s)"}));
}

// A try that starts below what the one before stored (a 200 after a cut, a file changed on the
// server) threw those bytes away: the status entry shows its start at once, and the end line
// tells the bytes and the time from it on, so that its rate is that of the bytes kept.
TEST(DownloadReport, ATryThatStartsOverIsShownFromItsStartAndTheEndCountsFromIt) {
  auto shares = [](int from, int to) {
    std::vector<std::string> texts;
    for (int percent = from; percent <= to; percent += 5)
      texts.push_back("Update 1.4.2 wird geladen: " + std::to_string(percent) + " %");
    return texts;
  };
  auto concat = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    const char* name;
    std::int64_t firstFrom;  // where the first try starts; it breaks off at 50 MB
    std::int64_t total;      // -1: the length is not known
    std::vector<std::string> status;
    std::vector<std::string> log;
  } cases[] = {
      {"from zero, then from zero again",
       0,
       100'000'000,
       concat(shares(0, 50), shares(0, 100)),
       {"Update 1.4.2: Download von 100.0 MB", "Update 1.4.2: Download von 100.0 MB",
        "Update 1.4.2: 100.0 MB geladen in 20s (5.0 MB/s)"}},
      {"resumed from an earlier launcher's bytes, then from zero",
       20'000'000,
       100'000'000,
       concat(shares(20, 50), shares(0, 100)),
       {"Update 1.4.2: Download ab 20.0 MB fortgesetzt (von 100.0 MB)", "Update 1.4.2: Download von 100.0 MB",
        "Update 1.4.2: 100.0 MB geladen in 20s (5.0 MB/s)"}},
      {"a length not known",
       0,
       -1,
       {"Update 1.4.2 wird geladen: 0 MB", "Update 1.4.2 wird geladen: 5 MB",
        "Update 1.4.2 wird geladen: 10 MB", "Update 1.4.2 wird geladen: 15 MB",
        "Update 1.4.2 wird geladen: 20 MB", "Update 1.4.2 wird geladen: 25 MB",
        "Update 1.4.2 wird geladen: 30 MB", "Update 1.4.2 wird geladen: 35 MB",
        "Update 1.4.2 wird geladen: 40 MB", "Update 1.4.2 wird geladen: 45 MB",
        "Update 1.4.2 wird geladen: 50 MB", "Update 1.4.2 wird geladen: 0 MB",
        "Update 1.4.2 wird geladen: 5 MB", "Update 1.4.2 wird geladen: 10 MB"},
       {"Update 1.4.2: Download von unbekannter Gr\u00f6\u00dfe",
        "Update 1.4.2: Download von unbekannter Gr\u00f6\u00dfe",
        "Update 1.4.2: 12.0 MB geladen in 20s (0.6 MB/s)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReportedDownload d;
    d.events.started(c.firstFrom, c.total);
    for (std::int64_t stored = c.firstFrom + 1'000'000; stored <= 50'000'000; stored += 1'000'000)
      d.events.progress(stored);
    d.clock.advance(30s);  // the first try, and the pause after it
    d.events.started(0, c.total);
    const std::int64_t end = c.total > 0 ? c.total : 12'000'000;
    for (std::int64_t stored = 1'000'000; stored <= end; stored += 1'000'000) d.events.progress(stored);
    d.clock.advance(20s);
    d.events.finished(end);
    EXPECT_EQ(d.status.get(), c.status);
    EXPECT_EQ(logMessages(d.installation.launcherLog()), c.log);
  }
}
