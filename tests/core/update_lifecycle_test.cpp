// The rules of the update lifecycle over a record in a temporary data folder: how a start settles
// what it finds, which version waits, which may run, and what a failure leads to.
#include "core/update_lifecycle.h"

#include <gtest/gtest.h>

#include "agent/versions.h"
#include "support/agent_installation.h"
#include "support/manual_clock.h"
#include "support/succeeded.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A data folder with installed versions, and a lifecycle over it on a clock that the test drives.
class Lifecycle : public ::testing::Test {
 protected:
  void install(const std::string& version) { inst.addVersion(version, version); }
  std::vector<std::string> installed() const { return installedVersions(pathText(inst.dataDir())); }
  // The folder is opened before its record can be settled. Both clocks are passed: wall time for
  // what the record keeps across starts, the other for waits within this run.
  void settle() {
    life.open(pathText(inst.dataDir()));
    life.settle(installed(), clock.wallNow(), clock.now());
  }
  // Throws for a version without an entry; ask recorded() where one may be missing.
  VersionStage stage(const std::string& version) const { return life.record().versions.at(version).stage; }
  bool recorded(const std::string& version) const { return life.record().versions.contains(version); }
  std::string logged() const { return readFileText(inst.launcherLog()); }

  AgentInstallation inst;
  ManualClock clock;
  UpdateLifecycle life;
};

TEST_F(Lifecycle, WithoutARecordTheNewestInstalledVersionIsProvenAsWhatRanBefore) {
  install("1.0.1");
  // An earlier launcher's installation: complete, named after its version, without our record.
  writeAppFolder(inst.dataDir() / "app" / "1.0.3", "1.0.3");
  install("1.0.2");
  settle();
  EXPECT_EQ(stage("1.0.3"), VersionStage::proven);
  // Older than the one taken as proven, it gets no entry, and without one it may not run.
  EXPECT_FALSE(recorded("1.0.2"));
  EXPECT_TRUE(life.mayRun("1.0.3"));
  EXPECT_FALSE(life.mayRun("1.0.2"));
  EXPECT_EQ(life.lastProven(installed(), "1.0.0"), "1.0.3");
  // Nothing installed is newer than the proven 1.0.3, so nothing waits.
  EXPECT_EQ(life.pending(installed(), "1.0.0"), "");
  EXPECT_TRUE(fs::exists(inst.dataDir() / kLifecycleFile)) << "written at once, so the next start reads it";
}

TEST_F(Lifecycle, AnEarlierLaunchersFilesAreReadOnceAndRemoved) {
  for (const char* v : {"1.0.1", "1.0.2", "1.0.3"}) install(v);
  writeFileText(inst.dataDir() / "failed-versions.json",
                R"({"failed": [{"version": "1.0.3", "reason": "nicht bereit geworden"}]})");
  writeFileText(inst.dataDir() / "probation.json", R"({"version": "1.0.2"})");
  settle();
  EXPECT_EQ(stage("1.0.3"), VersionStage::failed);
  // The old file gives no time for the failure, so the day is counted from this start.
  EXPECT_EQ(life.record().versions.at("1.0.3").retryAt, recordTime(clock.wallNow() + 24h));
  EXPECT_EQ(stage("1.0.2"), VersionStage::probation);
  // The newest version that is left once the failed one and the one on probation are set apart.
  EXPECT_EQ(stage("1.0.1"), VersionStage::proven);
  EXPECT_EQ(life.onProbation(), "1.0.2");
  EXPECT_FALSE(fs::exists(inst.dataDir() / "failed-versions.json"));
  EXPECT_FALSE(fs::exists(inst.dataDir() / "probation.json"));
}

TEST_F(Lifecycle, AnUnreadableRecordIsSetAsideAndNoInstalledVersionRunsBeforeItsProbation) {
  install("1.0.1");
  install("1.0.2");
  // JSON that breaks off in the middle. Unlike a missing record, which makes the newest version
  // proven, an unreadable one proves none.
  writeFileText(inst.dataDir() / kLifecycleFile, "{\"Versions\": {");
  settle();
  EXPECT_TRUE(fs::exists(inst.dataDir() / (std::string(kLifecycleFile) + ".bad")));
  EXPECT_NE(logged().find("Update-Protokoll updates.json: Update-Protokoll unlesbar, beiseitegelegt als "
                          "updates.json.bad"),
            std::string::npos)
      << logged();
  EXPECT_FALSE(life.mayRun("1.0.1"));
  EXPECT_FALSE(life.mayRun("1.0.2"));
  // With no proven version installed, the answer is the second argument, the installation's own
  // version.
  EXPECT_EQ(life.lastProven(installed(), "1.0.0"), "1.0.0");
  EXPECT_EQ(life.pending(installed(), "1.0.0"), "1.0.2");
  EXPECT_TRUE(fs::exists(inst.dataDir() / kLifecycleFile)) << "a fresh record takes its place";
}

TEST_F(Lifecycle, EntriesOfRemovedVersionsGoExceptFailures) {
  install("1.0.1");
  settle();
  // Installed after settling, because without a record the first settle would have taken the
  // newest of all three as proven.
  install("1.0.2");
  install("1.0.3");
  ASSERT_TRUE(succeeded(life.activate("1.0.3", clock.wallNow())));
  Result<void> written;
  ASSERT_TRUE(life.fail("1.0.3", "nicht bereit geworden", clock.wallNow(), written));
  // Until the failed version is taken back it still occupies the probation, so this comes before
  // another one is set to wait.
  life.takenBack("1.0.3");
  ASSERT_TRUE(succeeded(life.setPending("1.0.2", PendingCause::printer, clock.wallNow(), clock.now())));
  fs::remove_all(inst.dataDir() / "app" / "1.0.3");
  fs::remove_all(inst.dataDir() / "app" / "1.0.2");
  // Both folders are gone, but only the waiting version's entry is dropped. A forgotten failure
  // would let the same version be offered again as new.
  life.forgetRemoved(installed());
  EXPECT_FALSE(recorded("1.0.2"));
  EXPECT_EQ(stage("1.0.3"), VersionStage::failed) << "a failure is remembered without its folder";
  UpdateLifecycle next;
  next.open(pathText(inst.dataDir()));
  next.settle(installed(), clock.wallNow(), clock.now());
  // Equality shows that the removal also reached the disk, and that settling a second time changes
  // nothing.
  EXPECT_TRUE(next.record() == life.record());
}

TEST_F(Lifecycle, ThePendingVersionIsTheNewestInstalledOneNeitherProvenNorFailedNewerThanWhatMayRun) {
  const struct {
    const char* name;
    std::vector<std::string> installed;
    std::map<std::string, VersionStage> stages;
    const char* pending;
  } cases[] = {
      {"nothing installed", {}, {}, ""},
      {"found on the disk", {"1.0.1"}, {}, "1.0.1"},
      {"the newest of two", {"1.0.1", "1.0.2"}, {}, "1.0.2"},
      {"recorded as pending", {"1.0.1"}, {{"1.0.1", VersionStage::pending}}, "1.0.1"},
      {"older than a proven one", {"1.0.1", "1.0.2"}, {{"1.0.2", VersionStage::proven}}, ""},
      {"failed", {"1.0.2"}, {{"1.0.2", VersionStage::failed}}, ""},
      {"failed, an older one waits", {"1.0.1", "1.0.2"}, {{"1.0.2", VersionStage::failed}}, "1.0.1"},
      {"newer than the one on probation", {"1.0.1", "1.0.2"}, {{"1.0.1", VersionStage::probation}}, "1.0.2"},
      {"not newer than the installation's own", {"0.9"}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a data folder of its own, so versions and records do not carry over.
    TempFolder data;
    for (const std::string& v : c.installed) writeInstalledVersion(data / "app" / v, v);
    LifecycleRecord record;
    for (const auto& [v, s] : c.stages) record.versions[v].stage = s;
    // Written even when it has no entries: with no record at all, settling would call the newest
    // installed version proven and the cases without stages would have nothing pending.
    ASSERT_TRUE(succeeded(writeLifecycle(pathText(data.path()), record)));
    UpdateLifecycle one;
    one.open(pathText(data.path()));
    one.settle(installedVersions(pathText(data.path())), clock.wallNow(), clock.now());
    // The own version 1.0.0 is the lower bound where nothing else may run, so 0.9 does not wait.
    EXPECT_EQ(one.pending(installedVersions(pathText(data.path())), "1.0.0"), c.pending);
  }
}

TEST_F(Lifecycle, AFailureBarsTheVersionForADayAndASecondOneForGood) {
  install("1.0.1");
  settle();
  // Only after settling, or it would have been taken as proven and could not be tried.
  install("1.0.2");
  EXPECT_EQ(life.judgeOffer("1.0.2", clock.wallNow()).offer, UpdateLifecycle::Offer::fresh);
  ASSERT_TRUE(succeeded(life.setPending("1.0.2", PendingCause::printer, clock.wallNow(), clock.now())));
  EXPECT_EQ(life.judgeOffer("1.0.2", clock.wallNow()).offer, UpdateLifecycle::Offer::known);
  ASSERT_TRUE(succeeded(life.activate("1.0.2", clock.wallNow())));
  Result<void> written;
  // The return value tells whether this call decided the failure. The second call gives false and
  // leaves the first reason in place, as the verdict below shows.
  ASSERT_TRUE(life.fail("1.0.2", "3-mal beendet (exit status 1)", clock.wallNow(), written));
  EXPECT_FALSE(life.fail("1.0.2", "again", clock.wallNow(), written)) << "decided once";
  EXPECT_EQ(life.onProbation(), "1.0.2") << "until taken back, nothing else is activated";
  life.takenBack("1.0.2");
  EXPECT_EQ(life.onProbation(), "");

  // One hour before the bar ends. The time to retry is counted from the failure, not from the
  // offer.
  UpdateLifecycle::OfferVerdict barred = life.judgeOffer("1.0.2", clock.wallNow() + 23h);
  EXPECT_EQ(barred.offer, UpdateLifecycle::Offer::barred);
  EXPECT_EQ(barred.retryAt, recordTime(clock.wallNow() + 24h));
  EXPECT_EQ(barred.reason, "3-mal beendet (exit status 1)");
  // Exactly 24 hours after the failure the version may be tried again; the end of the bar belongs
  // to the allowed time.
  clock.jumpWall(24h);
  EXPECT_EQ(life.judgeOffer("1.0.2", clock.wallNow()).offer, UpdateLifecycle::Offer::secondTry);

  // Waiting and being activated again keep the count of failures, so the next one is the second.
  ASSERT_TRUE(succeeded(life.setPending("1.0.2", PendingCause::printer, clock.wallNow(), clock.now())));
  EXPECT_EQ(life.pending(installed(), "1.0.0"), "1.0.2");
  ASSERT_TRUE(succeeded(life.activate("1.0.2", clock.wallNow())));
  ASSERT_TRUE(life.fail("1.0.2", "nicht bereit geworden", clock.wallNow(), written));
  life.takenBack("1.0.2");
  // More than a year changes nothing: after two failures retryAt is 0, which here means that no
  // time to retry exists.
  clock.jumpWall(24h * 400);
  barred = life.judgeOffer("1.0.2", clock.wallNow());
  EXPECT_EQ(barred.offer, UpdateLifecycle::Offer::barred);
  EXPECT_EQ(barred.retryAt, 0);
  EXPECT_EQ(life.record().versions.at("1.0.2").failures, 2);
}

TEST_F(Lifecycle, AnActivationThatCannotBeRecordedActivatesNothing) {
  install("1.0.1");
  settle();
  install("1.0.2");
  // Opened again on the record just settled, now with a function that takes the place of writing
  // it and fails each time.
  life.open(pathText(inst.dataDir()),
            [](const LifecycleRecord&) -> Result<void> { return fail("Datenträger voll"); });
  // This write fails as well; the result is passed over because the test is about the activation.
  std::ignore = life.setPending("1.0.2", PendingCause::printer, clock.wallNow(), clock.now());
  Result<void> activated = life.activate("1.0.2", clock.wallNow());
  ASSERT_FALSE(activated);
  EXPECT_EQ(activated.error().text, "Datenträger voll");
  // The failed write leaves no trace in memory: the version is neither allowed to run nor on
  // probation, and still waits.
  EXPECT_FALSE(life.mayRun("1.0.2"));
  EXPECT_EQ(life.onProbation(), "");
  EXPECT_EQ(life.pending(installed(), "1.0.0"), "1.0.2");
}

TEST_F(Lifecycle, AVersionThatReplacesAWaitingOneWaitsFromWhenThatOneBeganTo) {
  install("1.0.1");
  settle();
  install("1.0.2");
  ASSERT_TRUE(succeeded(life.setPending("1.0.2", PendingCause::printer, clock.wallNow(), clock.now())));
  const Clock::TimePoint began = clock.now();
  clock.advance(40min);
  install("1.0.3");
  ASSERT_TRUE(succeeded(life.setPending("1.0.3", PendingCause::printer, clock.wallNow(), clock.now())));
  // If the wait began anew with each replacement, a steady run of new versions could put off the
  // update without end.
  EXPECT_EQ(life.pendingSince("1.0.3"), began);
  // And so it does for the next launcher, which counts the wait from the record.
  clock.advance(20min);
  UpdateLifecycle next;
  next.open(pathText(inst.dataDir()));
  next.settle(installed(), clock.wallNow(), clock.now());
  // 40 minutes before the replacement and 20 after it. The recorded wall time is turned back into
  // a point on this launcher's clock.
  EXPECT_EQ(next.pendingSince("1.0.3"), clock.now() - 60min);
  // Activating also drops the entry of the older waiting version, though its folder is still
  // installed.
  ASSERT_TRUE(succeeded(next.activate("1.0.3", clock.wallNow())));
  EXPECT_FALSE(next.record().versions.contains("1.0.2")) << "the waiting one it replaced";
}

}  // namespace

TEST_F(Lifecycle, AcceptedListsLeaveTheHighestSerialAndEveryRevokedKeyForTheNextStart) {
  const std::string keyA = std::string(43, 'A') + "=";
  const std::string keyB = std::string(43, 'B') + "=";
  settle();
  EXPECT_EQ(life.listTrust(), ListTrust{});
  ASSERT_TRUE(succeeded(life.acceptList(20, {keyA})));
  ASSERT_TRUE(succeeded(life.acceptList(10, {keyB, keyA})));  // a lower serial keeps the higher
  // An empty list with serial 0 neither lowers the serial nor clears a key: revocations only add
  // up.
  ASSERT_TRUE(succeeded(life.acceptList(0, {})));
  // keyA came in two lists but is held once.
  const ListTrust expected{.serial = 20, .revokedKeys = {keyA, keyB}};
  EXPECT_EQ(life.listTrust(), expected);
  // A second lifecycle on the same folder knows only what was written to disk.
  UpdateLifecycle next;
  next.open(pathText(inst.dataDir()));
  next.settle(installed(), clock.wallNow(), clock.now());
  EXPECT_EQ(next.listTrust(), expected);
  // A record that cannot be written still counts in memory.
  next.open(pathText(inst.dataDir()),
            [](const LifecycleRecord&) -> Result<void> { return fail("Datenträger voll"); });
  // The caller learns of the failed write, yet the serial rises to 30 for this run. An activation
  // does the opposite and takes no effect unless it is recorded.
  EXPECT_FALSE(next.acceptList(30, {}).has_value());
  EXPECT_EQ(next.listTrust().serial, 30);
}
