/*
 * Checks which version folders are removed after an update, first as a pure decision and then on
 * disk. versionsToRemove gets a listing, the installed and previous versions and the failed ones,
 * and returns the names to delete. cleanupOld waits for the retention pause, takes the failed
 * versions from the lifecycle record in the state and deletes the folders. The tests on disk use a
 * manual clock, a pause of zero or a stop requested beforehand, so none of them waits.
 */
#include "update/retention.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "agent/versions.h"
#include "core/lifecycle_record.h"
#include "support/manual_clock.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::vector<FolderEntry> folders(std::initializer_list<const char*> names) {
  std::vector<FolderEntry> entries;
  for (const char* name : names) entries.push_back({name, true});
  return entries;
}

TEST(Retention, KeepsTheTwoNewestAndTheVersionsTheUpdateNamed) {
  // The removed names are compared in order, newest first. Besides the two newest, the installed
  // and the previous version, the newest version older than the installed one stays as rollback
  // target. With 1.4 installed, 1.1 previous and 1.5 waiting, 1.5 and 1.4 are the two newest and
  // 1.3 is the rollback target, so only 1.2 goes.
  struct {
    const char* what;
    std::vector<FolderEntry> entries;
    const char* installed;
    const char* previous;
    std::vector<std::string> removed;
    // The default lets the cases without a failed version leave this out. A failed version loses
    // its place even among the two newest.
    std::set<std::string> failed = {};
  } cases[] = {
      {"update from 1.2 to 1.3", folders({"1.0", "1.1", "1.2", "1.3"}), "1.3", "1.2", {"1.1", "1.0"}},
      {"numeric order", folders({"1.10", "1.8", "1.9"}), "1.10", "1.9", {"1.8"}},
      {"one version", folders({"1.0"}), "1.0", "", {}},
      {"two versions", folders({"1.0", "2.0"}), "2.0", "1.0", {}},
      {"previous is fifth newest",
       folders({"1.0", "1.1", "1.2", "1.3", "1.4", "1.5"}),
       "1.5",
       "1.1",
       {"1.3", "1.2", "1.0"}},
      {"previous ran from the installation", folders({"1.0", "1.1", "1.2"}), "1.2", "0.9", {"1.0"}},
      {"keep list matched byte for byte", folders({"1.0.0", "1.1", "1.2"}), "1.2", "1.0", {"1.0.0"}},
      {"extraction folders and files are never counted",
       {{"1.3.tmp", true},
        {"1.3.zip.tmp", false},
        {"1.0", true},
        {"1.1", true},
        {"1.2", true},
        {"0.1", false}},
       "1.2",
       "1.1",
       {"1.0"}},
      {"only the lower-case ending marks an extraction",
       folders({"1.0", "1.3.TMP", "1.4", "1.5"}),
       "1.5",
       "1.4",
       {"1.3.TMP", "1.0"}},
      {"a failed version goes, also among the two newest",
       folders({"1.0", "1.1", "1.2", "1.3"}),
       "1.3",
       "1.1",
       {"1.2", "1.0"},
       {"1.2"}},
      {"the rollback target is the newest older version that did not fail",
       folders({"1.0", "1.1", "1.2", "1.3", "1.4"}),
       "1.4",
       "1.0",
       {"1.3", "1.1"},
       {"1.3"}},
      {"the rollback target stays behind a newer version that waits",
       folders({"1.1", "1.2", "1.3", "1.4", "1.5"}),
       "1.4",
       "1.1",
       {"1.2"}},
      {"the rollback target in numeric order", folders({"1.8", "1.9", "1.10", "1.11"}), "1.10", "", {"1.8"}},
      {"no older version left that did not fail",
       folders({"1.0", "1.1", "1.2"}),
       "1.2",
       "",
       {"1.1", "1.0"},
       {"1.0", "1.1"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(versionsToRemove(c.entries, c.installed, c.previous, c.failed), c.removed) << c.what;
  }
}

TEST(Retention, CleanupDeletesOldVersionFoldersWithTheirContentAfterThePause) {
  TempFolder home;
  const fs::path apps = home / "data" / "app";
  for (const char* version : {"1.0", "1.1", "1.2", "1.3", "1.3.tmp"}) {
    writeFileText(apps / version / "src" / "server.js", "//");
  }
  writeFileText(apps / "1.3.zip.tmp", "partial");
  LauncherState state;
  state.dataDir = pathText(home / "data");
  ManualClock clock;
  state.clock = &clock;
  cleanupOld(state, "1.3", "1.2", {});
  // One pause of the default length, recorded by the manual clock instead of waited for.
  EXPECT_EQ(clock.pauses(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(30)});
  std::vector<std::string> left;
  for (const FolderEntry& entry : listFolder(pathText(apps))) left.push_back(entry.name);
  // 1.3 and 1.2 stay as installed and previous version, 1.1 and 1.0 go. The extraction folder and
  // the partial download are not versions and are left alone.
  EXPECT_EQ(left, (std::vector<std::string>{"1.2", "1.3", "1.3.tmp", "1.3.zip.tmp"}));
}

TEST(Retention, CleanupDeletesTheVersionsThatFailedAndKeepsTheRollbackTarget) {
  TempFolder home;
  const fs::path apps = home / "data" / "app";
  for (const char* version : {"1.0", "1.1", "1.2", "1.3", "1.4"})
    writeFileText(apps / version / "src" / "server.js", "//");
  LifecycleRecord record;
  record.versions["1.3"] = {.stage = VersionStage::failed, .reason = "nicht bereit geworden"};
  // The record must be on disk before the lifecycle is opened below, because that is where the
  // state learns that 1.3 failed; cleanupOld is not told of it by its caller.
  ASSERT_TRUE(writeLifecycle(pathText(home / "data"), record));
  LauncherState state;
  state.dataDir = pathText(home / "data");
  ManualClock clock;
  state.clock = &clock;
  state.lifecycle.open(state.dataDir);
  state.lifecycle.settle(installedVersions(state.dataDir), clock.wallNow(), clock.now());
  cleanupOld(state, "1.4", "1.0", {});
  // 1.4 is installed, 1.0 is the previous version and 1.2 is the rollback target, since 1.3
  // failed. That leaves 1.3 and 1.1 to be removed.
  EXPECT_EQ(namesIn(apps), (std::vector<std::string>{"1.0", "1.2", "1.4"}));
}

TEST(Retention, CleanupOfAMissingFolderDoesNothing) {
  TempFolder home;
  LauncherState state;
  state.dataDir = pathText(home / "nothing-here");
  // No manual clock is set here, so a pause of zero keeps the test from waiting.
  state.fixed.retentionPause = std::chrono::milliseconds(0);
  cleanupOld(state, "1.3", "1.2", {});
  EXPECT_FALSE(fs::exists(home / "nothing-here"));
}

TEST(Retention, AStopDuringThePauseRemovesNothing) {
  TempFolder home;
  const fs::path apps = home / "data" / "app";
  for (const char* version : {"1.0", "1.1", "1.2", "1.3"})
    writeFileText(apps / version / "src" / "server.js", "//");
  LauncherState state;
  state.dataDir = pathText(home / "data");
  StopSource stop;
  // Requested before the call, so the pause ends at once. Without the stop, 1.1 and 1.0 would go,
  // as in the cleanup test with the same versions.
  stop.requestStop();
  cleanupOld(state, "1.3", "1.2", stop.token());
  EXPECT_EQ(listFolder(pathText(apps)).size(), 4u);
}

}  // namespace
