#include "app/startup.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/native_paths.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

TEST(FirstRun, MarkerIsCompactUtcWithoutLineEnd) {
  auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1709644029750));
  EXPECT_EQ(firstRunMarker(t), R"({"first_run":"2024-03-05T13:07:09Z"})");
}

TEST(FirstRun, AutostartOnlyOnAFirstNonPortableRunAndBeforeTheMarker) {
  struct {
    const char* name;
    bool portable;
    const char* existingMarker;  // nullptr: none
    bool firstRun;
    bool autostart;
  } cases[] = {
      {"per-user first run", false, nullptr, true, true},
      {"portable first run", true, nullptr, true, false},
      {"marker present", false, "{\"first_run\":\"2020-01-01T00:00:00Z\"}", false, false},
      {"empty marker present", false, "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    fs::path marker = dir / "launcher.json";
    if (c.existingMarker) writeFileText(marker, c.existingMarker);
    FolderLayout folders{pathText(dir.path()), pathText(dir.path()), pathText(dir / "logs"), c.portable};

    int autostartCalls = 0;
    bool markerExistedAtAutostart = false;
    auto registerAutostart = [&](bool on) {
      EXPECT_TRUE(on);
      ++autostartCalls;
      markerExistedAtAutostart = fs::exists(marker);
    };
    EXPECT_EQ(recordFirstRun(folders, registerAutostart), c.firstRun);
    EXPECT_EQ(autostartCalls, c.autostart ? 1 : 0);
    EXPECT_FALSE(markerExistedAtAutostart);
    std::string content = readFileText(marker);
    if (c.existingMarker) {
      EXPECT_EQ(content, c.existingMarker);
    } else {
      EXPECT_TRUE(
          std::regex_match(content, std::regex(R"(\{"first_run":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"\})")))
          << content;
    }
  }
}

TEST(FirstRun, UnwritableMarkerIsIgnoredAndCountsAsFirstRunAgain) {
  TempFolder dir;
  // A marker path whose folder is a file: the marker cannot be written.
  writeFileText(dir / "blocked", "");
  FolderLayout folders{pathText(dir.path()), pathText(dir / "blocked"), pathText(dir / "logs"), false};
  int autostartCalls = 0;
  auto registerAutostart = [&](bool) { ++autostartCalls; };
  EXPECT_TRUE(recordFirstRun(folders, registerAutostart));
  EXPECT_TRUE(recordFirstRun(folders, registerAutostart));
  EXPECT_EQ(autostartCalls, 2);
}
