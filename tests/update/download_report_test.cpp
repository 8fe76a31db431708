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
