/*
 * Runs checkUpdate against a local test server and looks at what it returns and what it leaves
 * behind: the folders under app, the launcher's log, the restart token and the lifecycle record. A
 * test first publishes a list, mostly signed with the fixture's key, then checks, then compares.
 * The fixture's launcher state is shared by all steps of a test, so log lines, failures, serials
 * and revoked keys carry over from one check to the next. Taking the restart token uses it up, so
 * a second look finds none unless another restart was asked for.
 */
#include "update/check_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "agent/versions.h"
#include "base/base64.h"
#include "base/sha256.h"
#include "core/lifecycle_record.h"
#include "ed25519_signing.h"
#include "platform/files.h"
#include "support/agent_installation.h"
#include "support/manual_clock.h"
#include "support/scoped_env.h"
#include "support/signed_list.h"
#include "support/succeeded.h"
#include "support/test_server.h"
#include "support/zip_fixtures.h"
#include "update/activation.h"
#include "update/rollout.h"

namespace fs = std::filesystem;

namespace {

// Counts lines, not occurrences: a line that holds part twice counts once.
std::size_t countOf(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; }));
}

// A launcher state whose running agent is version 1.0.0 from the installation's own folder, with
// the test publisher's key and a version list on the test server.
class CheckUpdate : public ::testing::Test {
 protected:
  // The run is claimed before any check, because the version of the claimed folder is what an
  // offer is compared with. EXPECT stands here since the ASSERT macros return from their function,
  // which a constructor does not allow.
  CheckUpdate() : state(installation.state()) {
    state.fixed.updatePublicKey = publisher.publicKeyBase64;
    state.fixed.retentionPause = std::chrono::milliseconds(10);
    EXPECT_EQ(state.agent.claimRun(pathText(installation.baseApp())), RunClaim::granted);
  }

  // Serves the bytes as they are, so that a test can also publish a broken envelope, and points
  // the state at their address.
  void publishList(const std::string& body) {
    state.fixed.versionListURL = publishOnTestServer("latest.json", body);
  }
  // For lists whose signature must hold, whatever the manifest says.
  void publishManifest(const std::string& manifestBytes) { publishList(publisher.sign(manifestBytes)); }

  // The package fixture of a version, served; gives the manifest that offers it.
  std::string offerPackage(const std::string& version) {
    // Digest and size are taken from the very bytes that are served, so the manifest fits its
    // archive. Nothing is offered until the returned text is published; a test can add members to
    // it before that.
    std::string archive = readFileText(zipFixture("package-" + version + ".zip"));
    return manifestText(version, publishOnTestServer("agent.zip", archive), sha256Hex(archive),
                        static_cast<std::int64_t>(archive.size()));
  }

  int offerStaged(const std::function<int(int place)>& rollout);

  // Read anew at each call and never emptied, so a count covers the whole test, not just the last
  // check.
  std::vector<std::string> log() { return fileLines(installation.launcherLog()); }
  // The folder a launcher would start now. Versions that the lifecycle does not let run are passed
  // over, even when they lie installed.
  std::string picked() {
    return pickApp(state.agentDir, state.dataDir,
                   [&](const std::string& v) { return state.lifecycle.mayRun(v); });
  }
  // Puts version into the data folder's record as failed, as a launcher's start reads it.
  void recordFailure(const std::string& version, int failures, std::int64_t retryAt) {
    // Works on a copy of the present record, so the entries of other versions stay. The file is
    // written first and then settled, since the state must learn of the failure through the file.
    // A failed ASSERT leaves only this helper; the calling test goes on.
    LifecycleRecord record = state.lifecycle.record();
    record.versions[version] = {.stage = VersionStage::failed,
                                .failures = failures,
                                .reason = "nicht bereit geworden",
                                .retryAt = retryAt};
    ASSERT_TRUE(succeeded(writeLifecycle(state.dataDir, record)));
    settleLifecycle(state);
  }
  // Takes a waiting restart token as it looks. It can hold only in a test that installed nothing
  // before, because the app folder itself must be absent, and the log is searched from the start
  // of the test.
  bool nothingChanged() {
    return !fs::exists(installation.dataDir() / "app") && !state.agent.takeRestart() &&
           countOf(log(), "Neustart") == 0;
  }

  // Must stay declared before state, which refers to the launcher state this object owns and is
  // bound in the constructor's initializer list.
  AgentInstallation installation;
  LauncherState& state;
  TestPublisher publisher;
};

// The whole way with a real package: list, signature, download, unpacking, activation. The file
// inside the version's folder shows that the archive was unpacked, and the token that the agent is
// to be restarted.
TEST_F(CheckUpdate, ANewerVersionIsInstalledAndActivated) {
  publishManifest(offerPackage("1.4.2"));
  Result<CheckOutcome> result = checkUpdate(state, {});
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ(result->version, "1.4.2");
  EXPECT_TRUE(fs::exists(installation.dataDir() / "app" / "1.4.2" / "src" / "server.js"));
  EXPECT_EQ(countOf(log(), "Update 1.0.0 \u2192 1.4.2, Neustart"), 1u);
  EXPECT_TRUE(state.agent.takeRestart());
}

// Offers 1.4.2 in a staged release to an installation whose id places it at place (see rolloutPlace).
int CheckUpdate::offerStaged(const std::function<int(int place)>& rollout) {
  // The id is fixed, so the place is the same in every run. The file ends with a line break while
  // rolloutPlace gets the bare id; both must lead to the same place. The callback turns the place
  // into the percentage of the list: a place of 3712 gives 37 with place / 100, which still holds
  // the release back, and 38 with one more, which lets it through.
  const std::string id = "00112233445566778899aabbccddeeff";
  EXPECT_TRUE(succeeded(writeFile(pathText(installation.dataDir() / "installation-id"), id + "\n")));
  const int place = rolloutPlace(id, "1.4.2");
  publishManifest(withMembers(offerPackage("1.4.2"), "{\"Rollout\":" + std::to_string(rollout(place)) + "}"));
  return place;
}

TEST_F(CheckUpdate, APeriodicCheckHoldsBackAReleaseWhoseStageHasNotReachedThisPcAndSaysSoOnce) {
  const std::string notYet = "Update 1.4.2 noch nicht freigegeben (Stufe ";
  // The two stages are the lowest possible and the highest that still leaves this place out. Each
  // is checked twice, which makes four checks for one line in the log.
  for (auto rollout : {std::function<int(int)>([](int) { return 0; }),
                       std::function<int(int)>([](int place) { return place / 100; })}) {
    offerStaged(rollout);
    for (int check = 0; check < 2; ++check) {
      Result<CheckOutcome> result = checkUpdate(state, {});
      ASSERT_TRUE(result.has_value()) << result.error().text;
      // A release held back is not named in the outcome; notStaged alone tells it from a check
      // that found nothing newer.
      EXPECT_EQ(result->version, "");
      EXPECT_TRUE(result->notStaged);
    }
  }
  EXPECT_TRUE(nothingChanged());
  EXPECT_EQ(countOf(log(), notYet), 1u) << "told once per version, whatever the stage";
  // The single line carries the percentage of the first check, so the later stage did not write
  // one of its own.
  EXPECT_EQ(countOf(log(), notYet + "0 %)"), 1u);
}

TEST_F(CheckUpdate, ThePcIsInTheStageOnceTheRolloutPassesItsPlace) {
  // The smallest percentage that includes the place, one more than the largest refused in the test
  // before.
  offerStaged([](int place) { return place / 100 + 1; });
  Result<CheckOutcome> result = checkUpdate(state, {});
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ(result->version, "1.4.2");
  EXPECT_TRUE(state.agent.takeRestart());
}

TEST_F(CheckUpdate, AManualCheckInstallsAReleaseThatIsHeldBack) {
  offerStaged([](int) { return 0; });
  // At 0 percent a periodic check would hold the release back on each PC; the kind of the check is
  // the only thing that differs here. The log must stay silent about the stage, since it decided
  // nothing.
  Result<CheckOutcome> result = checkUpdate(state, {}, CheckKind::manual);
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ(result->version, "1.4.2");
  EXPECT_TRUE(fs::exists(installation.dataDir() / "app" / "1.4.2"));
  EXPECT_EQ(countOf(log(), "noch nicht freigegeben"), 0u);
}

TEST_F(CheckUpdate, AVersionAlreadyInstalledIsActivatedWithoutADownload) {
  installation.addVersion("1.0.1", "1.0.1");
  // The archive's address answers 404: a download would fail the check.
  publishManifest(manifestText("1.0.1", testServer().httpsBase() + "/files/no-such.zip", sha256Hex(""), 0));
  state.agent.restart();  // a token already waiting stays the only one
  Result<CheckOutcome> result = checkUpdate(state, {});
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ(result->version, "1.0.1");
  EXPECT_EQ(countOf(log(), "Update 1.0.0 \u2192 1.0.1, Neustart"), 1u);
  // The first call takes the token and the second finds none: the activation added no second
  // restart to the one already waiting.
  EXPECT_TRUE(state.agent.takeRestart());
  EXPECT_FALSE(state.agent.takeRestart());
}

// What a launcher that ended during an installation left: a version folder without its install
// record, its archive, an extraction, a folder moved aside. A check removes all of it; the version
// is installed cleanly.
TEST_F(CheckUpdate, AnInterruptedInstallationIsNeverTakenAndTheNextCheckInstallsCleanly) {
  // Each leftover has a higher version than the running 1.0.0, so a launcher that went by the
  // names alone would take one of them.
  const fs::path apps = installation.dataDir() / "app";
  // A folder named after its version is complete; this one's package is of another.
  writeAppFolder(apps / "1.4.2", "1.4.2-half");
  writeFileText(apps / "1.4.2" / "half.js", "written before the power went");
  writeFileText(apps / "1.4.2.zip.tmp", "a partial download");
  writeAppFolder(apps / "1.4.2.tmp", "1.4.2");
  // This folder and the next carry a complete install record. Their names alone must keep them
  // from being picked.
  writeInstalledVersion(apps / "1.4.2.old.tmp", "1.4.2");
  writeInstalledVersion(apps / "1.3.tmp", "1.3");
  // Asked before the check, as a launcher starting right after the interruption would: the base
  // folder is still the one to run.
  EXPECT_EQ(picked(), pathText(installation.baseApp()));

  publishManifest(offerPackage("1.4.2"));
  Result<CheckOutcome> result = checkUpdate(state, {});
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ(result->version, "1.4.2");
  EXPECT_EQ(namesIn(apps), std::vector<std::string>{"1.4.2"});
  // The folder was replaced, not filled up: a file the package does not contain would otherwise
  // have survived in it.
  EXPECT_FALSE(fs::exists(apps / "1.4.2" / "half.js"));
  EXPECT_EQ(picked(), pathText(apps / "1.4.2"));
}

// The offer equals the running version, so no installation takes place that could have cleared the
// folder on its way. The archive's address has no server behind it; fetching it would fail the
// check.
TEST_F(CheckUpdate, LeftoversGoAlsoWhenNothingIsNewer) {
  const fs::path apps = installation.dataDir() / "app";
  writeFileText(apps / "1.0.1.zip.tmp", "a partial download");
  writeAppFolder(apps / "1.0.1.tmp", "1.0.1");
  publishManifest(manifestText("1.0.0", "https://localhost:1/never.zip", sha256Hex(""), 0));
  ASSERT_TRUE(checkUpdate(state, {}).has_value());
  EXPECT_EQ(namesIn(apps), std::vector<std::string>{});
}

TEST_F(CheckUpdate, PartialDownloadsGoOnceNothingWillResumeThem) {
  const fs::path apps = installation.dataDir() / "app";
  // Of a version no longer offered, of the offered one, and of one that lies installed.
  for (const char* version : {"0.9", "1.0.0", "0.8"}) {
    writeFileText(apps / (std::string(version) + ".zip.partial"), "part of an archive");
    writeFileText(apps / (std::string(version) + ".zip.partial.json"), "{}");
  }
  // Makes 0.8 an installed version, so its partial download has no further use although its folder
  // stays.
  writeInstalledVersion(apps / "0.8", "0.8");
  publishManifest(manifestText("1.0.0", "https://localhost:1/never.zip", sha256Hex(""), 0));
  ASSERT_TRUE(checkUpdate(state, {}).has_value());
  // 0.9 is not offered and 0.8 is installed, so their parts go. 1.0.0 is offered and has no folder
  // here, as it runs from the installation's own, so its part and the description beside it are
  // kept.
  EXPECT_EQ(namesIn(apps), (std::vector<std::string>{"0.8", "1.0.0.zip.partial", "1.0.0.zip.partial.json"}));

  // Now 1.0.0 is no longer offered and loses its part as well.
  publishManifest(manifestText("0.8", "https://localhost:1/never.zip", sha256Hex(""), 0));
  ASSERT_TRUE(checkUpdate(state, {}).has_value());
  EXPECT_EQ(namesIn(apps), std::vector<std::string>{"0.8"}) << "the offered version is installed already";
}

TEST_F(CheckUpdate, NothingNewerChangesNothing) {
  // The same version, the same with its last number left out, and an older one. That 1.0 counts as
  // no newer than 1.0.0 keeps a PC from updating to what it already runs.
  for (const char* version : {"1.0.0", "1.0", "0.9.9"}) {
    publishManifest(manifestText(version, "https://localhost:1/never.zip", sha256Hex(""), 0));
    Result<CheckOutcome> result = checkUpdate(state, {});
    ASSERT_TRUE(result.has_value()) << version << ": " << result.error().text;
    EXPECT_EQ(result->version, "") << version;
    EXPECT_TRUE(nothingChanged()) << version;
  }
}

TEST_F(CheckUpdate, AnEmptyRunningVersionIsOlderThanAnyOffer) {
  // Claims the run again for a folder without an app, which leaves the running version empty. That
  // is why the log line has two blanks before the arrow.
  EXPECT_EQ(state.agent.claimRun(pathText(installation.root / "no-app-here")), RunClaim::granted);
  publishManifest(offerPackage("1.4.2"));
  Result<CheckOutcome> result = checkUpdate(state, {});
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ(result->version, "1.4.2");
  EXPECT_EQ(countOf(log(), "Update  \u2192 1.4.2, Neustart"), 1u);
}

// The archive's address answers 404 in these offers: a download would fail the check. The
// version is offered as barred, which a manual check shows.
TEST_F(CheckUpdate, AVersionThatFailedIsNeitherInstalledNorActivatedBeforeItsRetryTime) {
  ManualClock clock;
  state.clock = &clock;
  // Converted to the record's own form of time, since it is compared with what the check reports.
  const std::int64_t tomorrow = recordTime(clock.wallNow() + std::chrono::hours(24));
  // The cases cross two questions: whether the failure stands in the file or just in memory, and
  // whether the version's folder is still there. Two failures with a retry time of 0 stand for a
  // bar without an end.
  struct {
    const char* version;
    int failures;
    std::int64_t retryAt;
    bool inMemoryOnly;  // its failure could not be written
    bool installed;     // its folder lies installed still
  } cases[] = {
      {"1.4.2", 1, tomorrow, false, false},
      {"1.4.3", 1, tomorrow, false, true},
      {"1.4.4", 2, 0, false, false},
      {"1.4.5", 1, tomorrow, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // A failure in memory cannot be put into the file by recordFailure, so the version goes
    // through the real steps: installed, set pending, activated, failed, taken back.
    if (c.inMemoryOnly) {
      installation.addVersion(c.version, c.version);
      ASSERT_TRUE(succeeded(
          state.lifecycle.setPending(c.version, PendingCause::printer, clock.wallNow(), clock.now())));
      ASSERT_TRUE(succeeded(state.lifecycle.activate(c.version, clock.wallNow())));
      // The failing writer comes in only now, because setPending and activate before it must
      // succeed in writing.
      state.lifecycle.open(state.dataDir,
                           [](const LifecycleRecord&) -> Result<void> { return fail("voll"); });
      Result<void> written;
      // fail returns true although nothing was written: the failure counts at once, and the lost
      // write is told only through written.
      ASSERT_TRUE(state.lifecycle.fail(c.version, "nicht bereit geworden", clock.wallNow(), written));
      EXPECT_FALSE(succeeded(written));
      state.lifecycle.takenBack(c.version);
    } else {
      recordFailure(c.version, c.failures, c.retryAt);
      if (c.installed) installation.addVersion(c.version, c.version);
    }
    publishManifest(
        manifestText(c.version, testServer().httpsBase() + "/files/no-such.zip", sha256Hex(""), 0));
    Result<CheckOutcome> result = checkUpdate(state, {});
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->version, c.version);
    EXPECT_TRUE(result->barred);
    // The time is passed on as recorded, so 0 in the case of two failures: there is no later
    // moment to name.
    EXPECT_EQ(result->barredUntil, c.retryAt);
    EXPECT_EQ(result->barredFor, "nicht bereit geworden");
    EXPECT_FALSE(result->waits);
    EXPECT_FALSE(state.agent.takeRestart());
    // A barred offer leaves no line in the log, and the checks below show that it became neither
    // pending nor on probation.
    EXPECT_EQ(countOf(log(), "Update"), 0u);
    EXPECT_EQ(state.lifecycle.pending(installedVersions(state.dataDir), "1.0.0"), "");
    EXPECT_EQ(state.lifecycle.onProbation(), "");
    // Opens the record again without the failing writer, so that no case hands its writer on to
    // the next.
    state.lifecycle.open(state.dataDir);
  }
}

// The system's clock, whose calendar a test moves on: the pauses of the tasks that a check starts
// (the probation's ten minutes) are real, so that none decides behind the test's back.
class CalendarShiftedClock final : public Clock {
 public:
  // Stays real, so that only the calendar moves. A pause measured with it does not end early when
  // the wall time jumps.
  TimePoint now() const override { return systemClock().now(); }
  WallTime wallNow() const override { return systemClock().wallNow() + shift_.load(); }
  std::chrono::milliseconds asleep() const override { return systemClock().asleep(); }
  bool pauseFor(StopToken token, std::chrono::milliseconds duration) override {
    return systemClock().pauseFor(token, duration);
  }
  // Jumps add up: 24 hours and then 365 days give 366 days in all. The sum is read and stored in
  // two steps, as an atomic duration has no fetch_add, so only one thread may jump.
  void jumpWall(std::chrono::hours by) { shift_ = shift_.load() + by; }

 private:
  // Atomic because tasks on other threads can read the wall time while the test moves it.
  std::atomic<std::chrono::hours> shift_{std::chrono::hours(0)};
};

// A day after its first failure, a version is tried once more; a second failure bars it.
TEST_F(CheckUpdate, AVersionThatFailedOnceIsTriedOnceMoreADayLater) {
  CalendarShiftedClock clock;
  state.clock = &clock;
  // The retry time is set from the clock before the jump. After a jump of exactly 24 hours the
  // check comes at or just after it, the earliest moment for the second try.
  recordFailure("1.4.2", 1, recordTime(clock.wallNow() + std::chrono::hours(24)));
  publishManifest(offerPackage("1.4.2"));
  clock.jumpWall(std::chrono::hours(24));
  Result<CheckOutcome> result = checkUpdate(state, {});
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ(result->version, "1.4.2");
  EXPECT_FALSE(result->barred);
  EXPECT_EQ(countOf(log(), "Update 1.4.2: zweiter Versuch nach dem Fehlschlag"), 1u);
  EXPECT_EQ(countOf(log(), "Update 1.0.0 \u2192 1.4.2, Neustart"), 1u);
  // The version may run again, even though its record still holds the first failure.
  EXPECT_EQ(picked(), pathText(installation.dataDir() / "app" / "1.4.2"));

  // The second failure is reported as a launcher would after starting the version: first failed
  // and written, then taken back.
  Result<void> written;
  ASSERT_TRUE(state.lifecycle.fail("1.4.2", "nicht bereit geworden", clock.wallNow(), written));
  ASSERT_TRUE(succeeded(written));
  state.lifecycle.takenBack("1.4.2");
  clock.jumpWall(std::chrono::hours(24 * 365));
  // A year later the answer is still barred, so after the second failure no passing of time opens
  // the version again.
  EXPECT_EQ(state.lifecycle.judgeOffer("1.4.2", clock.wallNow()).offer, UpdateLifecycle::Offer::barred);
  // The tasks must end here, because they may still wait on clock, which is gone at the end of
  // this body while the state lives on in the fixture.
  state.tasks.stopAndJoin();
  EXPECT_EQ(state.lifecycle.record().versions.at("1.4.2").retryAt, 0);
}

// 1.4.2 lies installed and waits for its activation.
TEST_F(CheckUpdate, AnOfferOfTheVersionThatWaitsGivesThatItWaitsAndChangesNothing) {
  installation.addVersion("1.4.2", "1.4.2");
  // The agent prints: 1.4.2 waits, and a task asks again a minute later (after the test's end).
  EXPECT_FALSE(activateWhenIdle(state, "1.4.2", [] { return true; }));
  // Both addresses answer 404, so neither case can pass by downloading. An offer of 1.4.1 gives an
  // empty outcome: it is compared with the waiting 1.4.2 and not just with the running 1.0.0.
  struct {
    const char* offered;
    CheckOutcome outcome;
  } cases[] = {
      {"1.4.2", {.version = "1.4.2", .waits = true}},
      {"1.4.1", {}},  // newer than the running version, older than the one that waits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offered);
    publishManifest(
        manifestText(c.offered, testServer().httpsBase() + "/files/no-such.zip", sha256Hex(""), 0));
    Result<CheckOutcome> result = checkUpdate(state, {});
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->version, c.outcome.version);
    EXPECT_EQ(result->waits, c.outcome.waits);
    EXPECT_FALSE(state.agent.takeRestart());
    EXPECT_EQ(countOf(log(), "Update"), 1u) << "the wait, announced once";
    // The waiting version is neither dropped nor replaced by the older offer.
    EXPECT_EQ(state.lifecycle.pending(installedVersions(state.dataDir), "1.0.0"), "1.4.2");
    EXPECT_EQ(namesIn(installation.dataDir() / "app"), std::vector<std::string>{"1.4.2"});
  }
}

TEST_F(CheckUpdate, ListsThatCannotBeTrustedOrUsedChangeNothing) {
  const std::string zip = "https://localhost:1/a.zip";
  // Newer than the running version, so a list wrongly accepted would go on to an installation and
  // fail with another message or change something.
  const std::string good = manifestText("2.0.0", zip, sha256Hex(""), 0);
  std::string flipped = good;
  // Changes one bit of the payload while the signature still belongs to the text before it.
  flipped[5] ^= 0x01;
  const std::string signature = *ed25519Sign(publisher.privateKey, good);
  const std::string badSignature = "Signatur der Versionsliste ungültig";
  const std::string unusable = "Versionsliste unbrauchbar";
  // Two groups: first envelopes whose signature does not hold, then manifests signed with the
  // right key whose content is refused. The second group must be properly signed, or the signature
  // would be what stops it and the content would never be looked at.
  struct {
    const char* what;
    std::string body;
    std::string error;
  } cases[] = {
      {"one payload bit flipped", envelopeText(flipped, signature), badSignature},
      {"a 63-byte signature", envelopeText(good, signature.substr(0, 63)), badSignature},
      {"signed by another key", TestPublisher().sign(good), badSignature},
      {"payload not Base64", R"({"Payload":"not base64!","Sig":")" + base64Encode(signature) + "\"}",
       badSignature},
      {"no signature", R"({"Payload":")" + base64Encode(good) + "\"}", badSignature},
      {"another product", publisher.sign(manifestText("2.0.0", zip, "", 0, "agent-linux")), unusable},
      {"the product in other letters", publisher.sign(manifestText("2.0.0", zip, "", 0, "Agent-Windows")),
       unusable},
      {"an empty version", publisher.sign(manifestText("", zip, "", 0)), unusable},
      {"version ..", publisher.sign(manifestText("..", zip, "", 0)), unusable},
      {"version .", publisher.sign(manifestText(".", zip, "", 0)), unusable},
      {"a backslash in the version", publisher.sign(manifestText("2.0\\1", zip, "", 0)), unusable},
      {"a slash in the version", publisher.sign(manifestText("2.0/1", zip, "", 0)), unusable},
      {"a plain http archive", publisher.sign(manifestText("2.0.0", "http://localhost:1/a.zip", "", 0)),
       unusable},
      {"the scheme in capitals", publisher.sign(manifestText("2.0.0", "HTTPS://localhost:1/a.zip", "", 0)),
       unusable},
      {"a text for Size",
       publisher.sign(R"({"Product":"agent-windows","Version":"2.0.0","Zip":")" + zip + R"(","Size":"12"})"),
       unusable},
      {"a rollout above 100", publisher.sign(withMembers(good, R"({"Rollout":101})")), unusable},
      {"a rollout below 0", publisher.sign(withMembers(good, R"({"Rollout":-1})")), unusable},
      {"a text for Rollout", publisher.sign(withMembers(good, R"({"Rollout":"50"})")), unusable},
      {"an index on plain http",
       publisher.sign(withMembers(
           good, R"({"Index":{"Url":"http://a/i.json","Size":5,"Sha256":")" + sha256Hex("") + "\"}}")),
       unusable},
      {"an index without its digest",
       publisher.sign(withMembers(good, R"({"Index":{"Url":"https://a/i.json","Size":5}})")), unusable},
      {"an index without its length",
       publisher.sign(
           withMembers(good, R"({"Index":{"Url":"https://a/i.json","Sha256":")" + sha256Hex("") + "\"}}")),
       unusable},
      {"an index that is a text", publisher.sign(withMembers(good, R"({"Index":"https://a/i.json"})")),
       unusable},
      {"two JSON values in the payload", publisher.sign(good + " {}"), unusable},
      {"a payload of null", publisher.sign("null"), unusable},
  };
  for (const auto& c : cases) {
    // The bodies are complete envelopes already; publishManifest would sign them a second time.
    publishList(c.body);
    Result<CheckOutcome> result = checkUpdate(state, {});
    ASSERT_FALSE(result.has_value()) << c.what;
    // Each message is compared whole: it says only which of the two groups a list belongs to, not
    // which member was wrong.
    EXPECT_EQ(result.error().text, c.error) << c.what;
    EXPECT_TRUE(nothingChanged()) << c.what;
  }
}

TEST_F(CheckUpdate, TheEnvelopeIsTheFirstJsonValueWithinOneMebibyte) {
  // Offers the running version, so an accepted list gives an empty outcome and needs no archive.
  const std::string equal = manifestText("1.0.0", "https://localhost:1/a.zip", sha256Hex(""), 0);
  // Payload and signature are encoded here one by one, so that the envelopes below can be written
  // by hand with other member names and extra members.
  const std::string payload = base64Encode(equal);
  const std::string sig = base64Encode(*ed25519Sign(publisher.privateKey, equal));

  // Member names in other letters and an extra member are fine.
  publishList(R"({"payload":")" + payload + R"(","SIG":")" + sig + R"(","Comment":"x"})");
  Result<CheckOutcome> result = checkUpdate(state, {});
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ(result->version, "");

  // What follows the first value is never read, however long and whatever it is.
  publishList(publisher.sign(equal) + std::string(1'100'000, 'x'));
  // Longer than 1,048,576 bytes in all, but the first value ends well before that.
  result = checkUpdate(state, {});
  ASSERT_TRUE(result.has_value()) << result.error().text;

  // A value that goes on past the first 1,048,576 bytes cannot be read.
  publishList(R"({"Payload":")" + payload + R"(","Sig":")" + sig + R"(","Padding":")" +
              std::string(1'100'000, 'x') + "\"}");
  result = checkUpdate(state, {});
  // Payload and Sig lie within the limit here, yet the value around them does not close there, so
  // the list is refused as unreadable.
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().text.find("json"), std::string::npos) << result.error().text;
  EXPECT_TRUE(nothingChanged());

  // All four fail while the envelope is read, before any signature is looked at. A Payload that is
  // a number belongs here, while one that is text but not Base64 counts as a bad signature.
  for (const char* body : {"", "[]", "{\"Payload\": 1}", "not json"}) {
    publishList(body);
    result = checkUpdate(state, {});
    ASSERT_FALSE(result.has_value()) << body;
    EXPECT_NE(result.error().text.find("json"), std::string::npos) << body << ": " << result.error().text;
  }
}

TEST_F(CheckUpdate, ServerAndKeyFailuresAreReported) {
  // A server that answers with an error is reported with its status; one that cannot be reached,
  // further down, with the address that was tried.
  state.fixed.versionListURL = testServer().httpsBase() + "/status/503";
  Result<CheckOutcome> result = checkUpdate(state, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, "Versionsliste HTTP 503");

  state.fixed.versionListURL = "https://localhost:1/download/windows/latest.json";
  result = checkUpdate(state, {});
  ASSERT_FALSE(result.has_value());
  // Only the beginning is compared, because the rest is the network's own wording.
  EXPECT_TRUE(result.error().text.starts_with("Get \"https://localhost:1/download/windows/latest.json\": "))
      << result.error().text;
  EXPECT_TRUE(nothingChanged());
}

TEST_F(CheckUpdate, WithoutAUsableKeyNothingIsFetched) {
  // The list's address is reachable only through the proxy, whose record shows every request.
  ScopedEnv proxy("HTTPS_PROXY", testServer().proxy());
  // Removed for this test, since an exception listed there could lead a request past the proxy and
  // its record.
  ScopedEnv noProxy("NO_PROXY", std::nullopt);
  // Different in each run, so that a line found in the proxy's record can come only from this
  // test.
  const std::string name =
      "key-test-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  state.fixed.versionListURL = testServer().httpsViaProxyBase() + "/files/" + name;
  // A usable key has 32 bytes; the cases below take one byte less and one more.
  const std::string good = base64Encode(std::string(32, 'k'));
  // One bad item spoils the whole setting: a good key with an empty neighbour or an unreadable one
  // is refused like no key at all, and only a comma separates keys.
  for (const std::string& key :
       {std::string("not Base64"), base64Encode(std::string(31, 'k')), base64Encode(std::string(33, 'k')),
        std::string(), good + ",", "," + good, good + ",not Base64", good + ";" + good}) {
    state.fixed.updatePublicKey = key;
    Result<CheckOutcome> result = checkUpdate(state, {});
    ASSERT_FALSE(result.has_value()) << key;
    EXPECT_EQ(result.error().text, "kein Update-Schlüssel") << key;
  }
  // Looked at after all the keys: the message alone would not show that the list was left
  // unfetched.
  for (const std::string& line : testServer().proxyRecord())
    EXPECT_EQ(line.find(name), std::string::npos) << line;
}

TEST_F(CheckUpdate, AFailedInstallationIsReturnedAsItIs) {
  // The list itself is fine and newer; just the archive's address answers 404. The error of the
  // download reaches the caller without a prefix or other wording.
  publishManifest(manifestText("1.4.2", testServer().httpsBase() + "/status/404", sha256Hex(""), 0));
  Result<CheckOutcome> result = checkUpdate(state, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, "ZIP HTTP 404");
  EXPECT_FALSE(state.agent.takeRestart());
}

}  // namespace

// The steps build on one another, so their order matters: each is judged by the highest serial
// accepted before it. A missing or null serial counts as 0, which is fine while none is known and
// too old once 20 is.
TEST_F(CheckUpdate, AnOlderOrExpiredListIsRefusedAndChangesNothing) {
  const std::string offer = manifestText("1.0.0", "https://localhost:1/a.zip", sha256Hex(""), 0);
  struct {
    const char* what;
    std::string members;
    std::string error;  // "" when the list is accepted
    // The expired list brings serial 30 but leaves 20 known: a refused list must not raise the
    // mark, or it could shut out good lists with lower serials. The same 30 is accepted when the
    // list has not expired.
    std::int64_t knownAfter;
  } steps[] = {
      {"a list without a serial, while none had one", "{}", "", 0},
      {"the first serial", R"({"Serial": 20})", "", 20},
      {"a lower serial", R"({"Serial": 19})", "Versionsliste veraltet (Serial 19, bekannt 20)", 20},
      {"no serial after one", R"({"Serial": null})", "Versionsliste veraltet (Serial 0, bekannt 20)", 20},
      {"the same list again", R"({"Serial": 20})", "", 20},
      {"an expired list", R"({"Serial": 30, "Expires": "2020-01-01T01:00:00+01:00"})",
       "Versionsliste abgelaufen seit 2020-01-01T00:00:00Z", 20},
      {"a list that expires later", R"({"Serial": 30, "Expires": "2100-01-01T00:00:00Z"})", "", 30},
      {"an expiry that is no time", R"({"Serial": 31, "Expires": "next month"})", "Versionsliste unbrauchbar",
       30},
      {"a negative serial", R"({"Serial": -1})", "Versionsliste unbrauchbar", 30},
      {"a serial that is text", R"({"Serial": "31"})", "Versionsliste unbrauchbar", 30},
  };
  for (const auto& step : steps) {
    // The offer is always the running version, so an accepted step changes the known serial and
    // nothing else that nothingChanged looks at.
    publishManifest(withMembers(offer, step.members));
    Result<CheckOutcome> result = checkUpdate(state, {});
    if (step.error.empty()) {
      ASSERT_TRUE(result.has_value()) << step.what << ": " << result.error().text;
      EXPECT_EQ(result->version, "") << step.what;
    } else {
      ASSERT_FALSE(result.has_value()) << step.what;
      EXPECT_EQ(result.error().text, step.error) << step.what;
    }
    EXPECT_EQ(state.lifecycle.listTrust().serial, step.knownAfter) << step.what;
    EXPECT_TRUE(nothingChanged()) << step.what;
  }
  // The next launcher knows the serial from the record.
  Result<LifecycleRecord> record = decodeLifecycle(readFileText(installation.dataDir() / kLifecycleFile));
  // Decoded from the file and not asked of the state, which would show only what this process
  // remembers.
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->lists.serial, 30);
}

TEST_F(CheckUpdate, OnlyVersionsOfDottedNumbersAreOffered) {
  // Several of these would be newer than 1.0.0 if read leniently, so it is their form that must
  // stop them. A version also becomes a folder name: 2.0.0.tmp would look like a leftover, and CON
  // is a reserved name on Windows.
  for (const char* version : {"2.0.0-beta", "2.0.", ".2", "2..0", "2.0.0.tmp", "v2", "CON", "2,0"}) {
    publishManifest(manifestText(version, "https://localhost:1/a.zip", sha256Hex(""), 0));
    Result<CheckOutcome> result = checkUpdate(state, {});
    ASSERT_FALSE(result.has_value()) << version;
    EXPECT_EQ(result.error().text, "Versionsliste unbrauchbar") << version;
    EXPECT_TRUE(nothingChanged()) << version;
  }
}

TEST_F(CheckUpdate, AnyTrustedKeyProvesAListUntilAListRevokesIt) {
  // Two keys are trusted and the stranger's is not; its signatures are valid in themselves, so a
  // refusal shows that its key is not accepted.
  const TestPublisher second;
  const TestPublisher stranger;
  // Blanks around the comma are allowed.
  state.fixed.updatePublicKey = publisher.publicKeyBase64 + " , " + second.publicKeyBase64;
  const std::string offer = manifestText("1.0.0", "https://localhost:1/a.zip", sha256Hex(""), 0);
  // Offers the same version as the other lists, so what it adds is the revocation alone.
  const std::string revokesFirst =
      withMembers(offer, R"({"RevokedKeys": [")" + publisher.publicKeyBase64 + "\"]}");
  const std::string badSignature = "Signatur der Versionsliste ungültig";
  // The order matters here as well: up to the list signed by both, the first key is still trusted.
  // A list that revokes a key cannot be proved by that key, so the one signed by the first alone
  // is refused, and the second key has to vouch for it.
  struct {
    const char* what;
    std::string body;
    std::string error;  // "" when the list is accepted
  } steps[] = {
      {"Sig by the second key", signedBy(offer, &second, {}), ""},
      {"Sigs by the second key beside a stranger's Sig", signedBy(offer, &stranger, {&second}), ""},
      {"Sigs by the second key, no Sig", signedBy(offer, nullptr, {&second}), ""},
      {"Sigs by a stranger only", signedBy(offer, nullptr, {&stranger}), badSignature},
      // A trusted key named beside another key's signature proves nothing.
      {"Sigs naming the second key with the first's signature",
       [&] {
         // Signs with the first key and then puts the second key's name in its place, so that name
         // and signature no longer belong together.
         std::string body = signedBy(offer, nullptr, {&publisher});
         const std::size_t at = body.find(publisher.publicKeyBase64);
         return body.replace(at, publisher.publicKeyBase64.size(), second.publicKeyBase64);
       }(),
       badSignature},
      {"a list signed by the first key only that revokes it", signedBy(revokesFirst, &publisher, {}),
       badSignature},
      {"a list signed by both that revokes the first", signedBy(revokesFirst, &publisher, {&second}), ""},
      {"the first key, revoked before", signedBy(offer, &publisher, {}), badSignature},
      {"the first key in Sigs, revoked before", signedBy(offer, nullptr, {&publisher}), badSignature},
      {"the second key", signedBy(offer, nullptr, {&second}), ""},
  };
  for (const auto& step : steps) {
    publishList(step.body);
    Result<CheckOutcome> result = checkUpdate(state, {});
    if (step.error.empty()) {
      EXPECT_TRUE(result.has_value()) << step.what << ": " << result.error().text;
    } else {
      ASSERT_FALSE(result.has_value()) << step.what;
      EXPECT_EQ(result.error().text, step.error) << step.what;
    }
    EXPECT_TRUE(nothingChanged()) << step.what;
  }
  // The last accepted list names no revoked keys, yet the revocation stays: it is remembered
  // across lists and not taken back by one that leaves it out.
  EXPECT_EQ(state.lifecycle.listTrust().revokedKeys, std::vector<std::string>{publisher.publicKeyBase64});
}
