/*
 * Checks how versions are ordered, how an app folder's version is read, and which app folder is
 * picked to run. Each test walks a table of cases or a few fixed set-ups, and where files matter
 * it builds real folders under a temporary root. The picking cases rely on the ordering that the
 * comparison cases pin down, such as 2.0 and 2.0.0 counting as equal.
 */
#include "agent/versions.h"

#include <gtest/gtest.h>

#include "agent/install_record.h"
#include "support/agent_installation.h"
#include "support/succeeded.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

// A missing component counts as 0, so "1.2" and "1.2.0" are equal and neither is newer. A
// component that is not wholly a number also counts as 0: "2.0.0-beta" ends in "0-beta", which
// becomes 0, and so equals "2.0.0". Signs are read, which puts "1.-1" below "1", and "1..2" beats
// "1.0.1" because its empty middle is 0 and 2 is more than 1.
TEST(Versions, NewerComparesComponentsAsSigned64BitNumbers) {
  struct {
    const char* a;
    const char* b;
    bool newer;
  } cases[] = {
      {"1.10", "1.9", true},
      {"1.9", "1.10", false},
      {"1.2", "1.2.0", false},
      {"1.2.0", "1.2", false},
      {"1.2.1", "1.2", true},
      {"1.01", "1.1", false},
      {"2.0.0-beta", "2.0.0", false},
      {"2.0-beta", "1.9", true},
      {"rc1", "1", false},
      {"1.-1", "1", false},
      {"1", "1.-1", true},
      {"1.+2", "1.1", true},
      {"1.0", "", true},
      {"", "", false},
      {"", "1.0", false},
      {"1..2", "1.0.1", true},
      {"1.2 ", "1.1", false},  // a blank makes the component 0
      {"1.+", "1.0", false},
      {"99999999999999999999", "9223372036854775807", false},  // held at the limit
      {"9223372036854775807", "99999999999999999999", false},
      {"99999999999999999999", "9223372036854775806", true},
      {"-99999999999999999999", "-9223372036854775808", false},
      {"-9223372036854775807", "-99999999999999999999", true},
  };
  // A false result alone cannot tell equal from older, so several pairs appear in both directions;
  // two false results together mean equal.
  for (const auto& c : cases) EXPECT_EQ(newer(c.a, c.b), c.newer) << "newer(" << c.a << ", " << c.b << ")";
}

// An empty result stands for every way a folder can be unfit: unreadable JSON, a version that is
// missing or not a string, or no src/server.js. The member's name matches in any case, and its
// text comes back as written, blanks included.
TEST(Versions, AppVersionNeedsAStringVersionAndTheServerScript) {
  struct {
    const char* name;
    const char* packageJson;  // nullptr: no package.json
    bool serverScript;
    const char* version;
  } cases[] = {
      {"valid", R"({"name": "agent", "version": "1.2.3"})", true, "1.2.3"},
      {"capitalised", R"({"Version": "1.2.3"})", true, "1.2.3"},
      {"upper case", R"({"VERSION": "4.0"})", true, "4.0"},
      {"underscore", R"({"ver_sion": "4.0"})", true, ""},
      {"a number", R"({"version": 1.2})", true, ""},
      {"null", R"({"version": null})", true, ""},
      {"no member", R"({"name": "agent"})", true, ""},
      {"untrimmed", R"({"version": " 1.0 "})", true, " 1.0 "},
      {"not JSON", "version: 1.0", true, ""},
      {"two values", R"({"version": "1.0"} {"version": "2.0"})", true, ""},
      {"empty file", "", true, ""},
      {"no package.json", nullptr, true, ""},
      {"no server script", R"({"version": "3.0"})", false, ""},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps the files of one case from making the next one valid.
    TempFolder dir;
    if (c.packageJson) writeFileText(dir / "package.json", c.packageJson);
    if (c.serverScript) writeFileText(dir / "src" / "server.js", "");
    EXPECT_EQ(appVersion(pathText(dir.path())), c.version) << c.name;
  }
  TempFolder dir;
  writeFileText(dir / "package.json", R"({"version": "5.0"})");
  fs::create_directories(dir / "src" / "server.js");  // only existence counts
  EXPECT_EQ(appVersion(pathText(dir.path())), "5.0");
}

// In each case that picks an installed folder, its name equals the version in its package: 2.0-x
// holding 2.0 loses to 1.5 even with a matching record. Such a folder must also be newer than a
// valid base, so 1.0 does not replace 1.0.0. The base folder is the fallback even when it is not
// valid itself.
TEST(Versions, PickAppTakesTheNewestValidFolder) {
  struct Installed {
    const char* name;
    const char* version;         // nullptr: not a valid app folder
    const char* recorded = "=";  // the version its install record names: "=" the same; nullptr none
  };
  struct {
    const char* name;
    const char* baseVersion;  // nullptr: the installation's own folder is not valid
    std::vector<Installed> versions;
    const char* picked;                  // "base" or the installed folder's name
    std::set<std::string> skipped = {};  // versions that failed, or whose activation waits
  } cases[] = {
      {"no installed versions", "1.0.0", {}, "base"},
      {"a newer one", "1.0.0", {{"1.1.0", "1.1.0"}}, "1.1.0"},
      {"an older one", "1.0.0", {{"0.9", "0.9"}}, "base"},
      {"equal to the base", "1.0.0", {{"1.0", "1.0"}}, "base"},
      {"name order among equals", "1.0.0", {{"2.0", "2.0"}, {"2.0.0", "2.0.0"}}, "2.0"},
      {"the folder name is not the version", "1.0.0", {{"9.9", "1.5"}, {"2.0", "2.0"}}, "2.0"},
      {"an installation in progress", "1.0.0", {{"2.0.tmp", "2.0"}}, "base"},
      {"case counts in .tmp", "1.0.0", {{"2.0.TMP", "2.0.TMP"}}, "2.0.TMP"},
      // Complete by its record, but its package reports another version than its name.
      {"a record of its version under another name", "1.0.0", {{"2.0-x", "2.0"}, {"1.5", "1.5"}}, "1.5"},
      {"a name that another version's package took", "1.0.0", {{"3.0", "2.0"}, {"1.5", "1.5"}}, "1.5"},
      {"invalid newer", "1.0.0", {{"3.0", nullptr}, {"1.5", "1.5"}}, "1.5"},
      {"an installation that never completed", "1.0.0", {{"2.0-new", "2.0", nullptr}, {"1.5", "1.5"}}, "1.5"},
      // Renamed into place only once complete: an earlier launcher's installation.
      {"named after its version, without a record",
       "1.0.0",
       {{"2.0", "2.0", nullptr}, {"1.5", "1.5"}},
       "2.0"},
      {"a record of another version", "1.0.0", {{"2.0-x", "2.0", "1.9"}}, "base"},
      {"a folder moved aside", "1.0.0", {{"2.0.old.tmp", "2.0"}}, "base"},
      {"invalid base", nullptr, {{"0.1", "0.1"}}, "0.1"},
      {"nothing valid", nullptr, {{"3.0", nullptr}}, "base"},
      {"the newest skipped", "1.0.0", {{"1.1.0", "1.1.0"}, {"1.2.0", "1.2.0"}}, "1.1.0", {"1.2.0"}},
      {"every installed version skipped",
       "1.0.0",
       {{"1.1.0", "1.1.0"}, {"1.2.0", "1.2.0"}},
       "base",
       {"1.1.0", "1.2.0"}},
      {"skipped by its version, not its folder's name",
       "1.0.0",
       {{"9.9", "1.5"}, {"1.4", "1.4"}},
       "1.4",
       {"1.5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root;
    fs::path base = root / "agent" / "app";
    if (c.baseVersion) {
      writeAppFolder(base, c.baseVersion);
    } else {
      // The base folder exists but holds no package.json, so it has no version to compete with.
      fs::create_directories(base);
    }
    for (const Installed& v : c.versions) {
      fs::path folder = root / "data" / "app" / v.name;
      if (v.version) {
        writeAppFolder(folder, v.version);
        if (v.recorded) {
          // With "=", the record repeats the package's version, so {"1.1.0", "1.1.0"} records
          // 1.1.0, while {"2.0-x", "2.0", "1.9"} records 1.9 beside a package that says 2.0.
          std::string recorded = std::string(v.recorded) == "=" ? v.version : v.recorded;
          ASSERT_TRUE(succeeded(writeInstallRecord(pathText(folder), recorded, std::string(64, 'a'))));
        }
      } else {
        // The package names a version but src/server.js is absent, so 3.0 would beat 1.5 if the
        // script were not required.
        writeFileText(folder / "package.json", R"({"version": "3.0"})");
      }
    }
    // This also makes data/app exist in the case without installed versions; the missing folder
    // has its own test below.
    writeFileText(root / "data" / "app" / "9.0.zip.tmp", "");  // a file is never a candidate
    fs::path expected = std::string(c.picked) == "base" ? base : root / "data" / "app" / c.picked;
    // The callback answers for a version, not for a folder, and refuses those the case lists as
    // skipped.
    EXPECT_EQ(pickApp(pathText(root / "agent"), pathText(root / "data"),
                      [&](const std::string& version) { return !c.skipped.contains(version); }),
              pathText(expected));
  }
}

// With no folder of installed versions to list, the base must still be picked, whether the data
// folder is missing or a file sits in the place of data/app.
TEST(Versions, PickAppWithoutAnInstalledVersionsFolder) {
  TempFolder root;
  writeAppFolder(root / "agent" / "app", "1.0.0");
  const RunAllowed any = [](const std::string&) { return true; };
  EXPECT_EQ(pickApp(pathText(root / "agent"), pathText(root / "missing"), any),
            pathText(root / "agent" / "app"));
  writeFileText(root / "data" / "app", "a file, not a folder");
  EXPECT_EQ(pickApp(pathText(root / "agent"), pathText(root / "data"), any),
            pathText(root / "agent" / "app"));
}
