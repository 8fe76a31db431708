#include "update/update_triggers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "base/sha256.h"
#include "base/tasks.h"
#include "core/lifecycle_record.h"
#include "support/agent_installation.h"
#include "support/child_process.h"
#include "support/manual_clock.h"
#include "support/signed_list.h"
#include "support/succeeded.h"
#include "support/test_server.h"
#include "support/zip_fixtures.h"
#include "update/download_report.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The titles that the status entry was given, once the menu exists.
struct StatusRecord {
  // Overlapping checks set titles from several tasks, so writing and reading both take this lock;
  // seen() returns a copy that can be used after it is released.
  std::mutex mu;
  std::vector<std::string> titles;

  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mu);
    return titles;
  }
};

class UpdateTriggers : public ::testing::Test {
 protected:
  UpdateTriggers() : state(installation.state()) {
    state.fixed.updatePublicKey = publisher.publicKeyBase64;
    state.fixed.retentionPause = 10ms;
    // The base app is claimed as the running one before any check. This is an EXPECT because the
    // ASSERT macros return from the function, which a constructor does not allow.
    EXPECT_EQ(state.agent.claimRun(pathText(installation.baseApp())), RunClaim::granted);
  }

  void showMenu() {
    // Titles are recorded only from this call on, so a test chooses whether a check runs before or
    // after the menu exists.
    state.status.bind([this](const std::string& title) {
      std::lock_guard<std::mutex> recordLock(status.mu);
      status.titles.push_back(title);
    });
  }

  void serveFailure() { state.fixed.versionListURL = testServer().httpsBase() + "/status/503"; }
  // A list that offers version, to every PC or, staged, to rollout percent of them.
  void serveOffer(const std::string& version, int rollout = 100) {
    std::string archive = readFileText(zipFixture("package-" + version + ".zip"));
    std::string manifest =
        withMembers(manifestText(version, publishOnTestServer("agent.zip", archive), sha256Hex(archive), 0),
                    "{\"Rollout\":" + std::to_string(rollout) + "}");
    state.fixed.versionListURL = publishOnTestServer("latest.json", publisher.sign(manifest));
  }
  void serveNothingNew() {
    state.fixed.versionListURL = publishOnTestServer(
        "latest.json", publisher.sign(manifestText("1.0.0", "https://localhost:1/a.zip", sha256Hex(""), 0)));
  }

  std::size_t updateLines() {
    std::size_t n = 0;
    for (const std::string& line : fileLines(installation.launcherLog()))
      n += line.find("Update: ") != line.npos;
    return n;
  }

  AgentInstallation installation;
  LauncherState& state;
  TestPublisher publisher;
  StatusRecord status;
};

TEST_F(UpdateTriggers, AManualCheckAlwaysShowsItsOutcome) {
  showMenu();
  serveFailure();
  manualUpdate(state, {});
  serveNothingNew();
  manualUpdate(state, {});
  serveOffer("1.4.2");
  manualUpdate(state, {});
  EXPECT_EQ(status.seen(),
            (std::vector<std::string>{"Update fehlgeschlagen", "Kein Update verfügbar (1.0.0)",
                                      "Update 1.4.2 wird geladen: 0 %", "Update 1.4.2 wird geladen: 100 %",
                                      "Update installiert: 1.4.2"}));
  std::vector<std::string> log = fileLines(installation.launcherLog());
  EXPECT_EQ(updateLines(), 1u);
  EXPECT_NE(std::find_if(log.begin(), log.end(),
                         [](const std::string& l) { return l.ends_with("Update: Versionsliste HTTP 503"); }),
            log.end());
}

// The offered version failed before: a manual check says it was taken back, not that nothing is
// new, and the log says until when it is barred and why.
TEST_F(UpdateTriggers, AManualCheckOfferedABarredVersionShowsItWasTakenBack) {
  // After one failure the bar ends at a time that differs from run to run, so only the text before
  // it is compared. After two it lasts until a newer version comes, and the reason can be compared
  // as well.
  const struct {
    int failures;
    const char* logged;
  } cases[] = {
      {1, "Update 1.4.2 zur\u00fcckgenommen, gesperrt bis "},
      {2, "Update 1.4.2 zur\u00fcckgenommen, gesperrt bis zu einer neueren Version: nicht bereit geworden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failures);
    LifecycleRecord record;
    record.versions["1.4.2"] = {
        .stage = VersionStage::failed,
        .failures = c.failures,
        .reason = "nicht bereit geworden",
        .retryAt = c.failures == 1 ? recordTime(std::chrono::system_clock::now() + 24h) : 0};
    ASSERT_TRUE(succeeded(writeLifecycle(state.dataDir, record)));
    // Takes the record just written into the state; without it the check would go by what the
    // state knew before.
    settleLifecycle(state);
    showMenu();
    serveOffer("1.4.2");
    manualUpdate(state, {});
    EXPECT_EQ(status.seen().back(), "Update 1.4.2 zur\u00fcckgenommen");
    // The log still holds the line of the first round, but the longer text expected in the second
    // cannot match it, since that line goes on with a time.
    const std::string log = readFileText(installation.launcherLog());
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(installation.dataDir() / "app" / "1.4.2"));
    // The same version is still on offer, and the log must stay equal to the copy read before this
    // check.
    periodicCheck(state, {});
    EXPECT_EQ(readFileText(installation.launcherLog()), log) << "a periodic check says nothing of it";
  }
}

TEST_F(UpdateTriggers, APeriodicCheckShowsOnlyADownloadAndWhatBecameOfIt) {
  showMenu();
  serveFailure();
  periodicCheck(state, {});
  serveNothingNew();
  periodicCheck(state, {});
  EXPECT_EQ(status.seen(), std::vector<std::string>{});
  EXPECT_EQ(updateLines(), 1u);
  // An archive that is not the one the list announces: the download shows, then its failure.
  const std::string archive = readFileText(zipFixture("package-1.4.2.zip"));
  state.fixed.versionListURL = publishOnTestServer(
      "latest.json", publisher.sign(manifestText("1.4.2", publishOnTestServer("agent.zip", archive),
                                                 sha256Hex("another archive"), 0)));
  periodicCheck(state, {});
  EXPECT_EQ(status.seen(),
            (std::vector<std::string>{"Update 1.4.2 wird geladen: 0 %", "Update 1.4.2 wird geladen: 100 %",
                                      "Update fehlgeschlagen"}));
  serveOffer("1.4.2");
  periodicCheck(state, {});
  EXPECT_EQ(status.seen(),
            (std::vector<std::string>{"Update 1.4.2 wird geladen: 0 %", "Update 1.4.2 wird geladen: 100 %",
                                      "Update fehlgeschlagen", "Update 1.4.2 wird geladen: 0 %",
                                      "Update 1.4.2 wird geladen: 100 %", "Update installiert: 1.4.2"}));
}

TEST_F(UpdateTriggers, BeforeTheMenuExistsOnlyTheLogTells) {
  serveFailure();
  manualUpdate(state, {});
  // Bound only after the check: an outcome from before the menu existed is not shown later.
  showMenu();
  EXPECT_EQ(status.seen(), std::vector<std::string>{});
  EXPECT_EQ(updateLines(), 1u);
}

TEST_F(UpdateTriggers, ManualChecksThatOverlapActivateTheUpdateOnce) {
  showMenu();
  serveOffer("1.4.2");
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i)
    state.tasks.start([s = &state, &done](StopToken) {
      manualUpdate(*s, {});
      ++done;
    });
  ASSERT_TRUE(eventually([&] { return done == 3; }, 60s));
  // One check installed and activated the version; the others joined it or came after it, while
  // the version was on probation, and never shared the download's files.
  std::vector<std::string> titles = status.seen();
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "Update installiert: 1.4.2"), 1);
  std::vector<std::string> log = fileLines(installation.launcherLog());
  EXPECT_EQ(std::ranges::count_if(
                log, [](const std::string& l) { return l.ends_with("Update 1.0.0 \u2192 1.4.2, Neustart"); }),
            1);
  EXPECT_TRUE(fs::exists(installation.dataDir() / "app" / "1.4.2" / "src" / "server.js"));
  EXPECT_FALSE(fs::exists(installation.dataDir() / "app" / "1.4.2.tmp"));
  EXPECT_FALSE(fs::exists(installation.dataDir() / "app" / "1.4.2.zip.partial"));
}

TEST_F(UpdateTriggers, AManualCheckInstallsAHaltedReleaseAlsoWhenItJoinedAPeriodicCheckThatHeldItBack) {
  showMenu();
  serveOffer("1.4.2", 0);
  periodicCheck(state, {});
  EXPECT_FALSE(fs::exists(installation.dataDir() / "app" / "1.4.2"));
  EXPECT_EQ(status.seen(), std::vector<std::string>{}) << "a periodic check shows only an installed update";

  // A click while a periodic check runs joins it, and that one held the release back.
  std::thread click;
  Result<CheckOutcome> periodic = state.updates.joinOrRun([&]() -> Result<CheckOutcome> {
    click = std::thread([this] { manualUpdate(state, {}); });
    EXPECT_TRUE(eventually([&] { return state.updates.joined() == 1; }));
    return CheckOutcome{.notStaged = true};
  });
  click.join();
  EXPECT_EQ(status.seen(),
            (std::vector<std::string>{"Update 1.4.2 wird geladen: 0 %", "Update 1.4.2 wird geladen: 100 %",
                                      "Update installiert: 1.4.2"}));
  EXPECT_TRUE(fs::exists(installation.dataDir() / "app" / "1.4.2" / "src" / "server.js"));
}

// A manual update of an archive of 2 MiB from a server that sends no faster than a line of
// 10 Mbit/s, about 1.7 s: the status entry rises in steps of 5 %, each shown once, and the log
// tells the start and the end. The client hands the body on in pieces of at most 64 KiB, well
// below a step, so every step shows however fast the machine is.
TEST_F(UpdateTriggers, ASlowDownloadShowsEveryFifthPercentOnceAndLogsItsStartAndItsEnd) {
  showMenu();
  const std::string archive = readFileText(zipFixture("package-1.4.2-large.zip"));
  const auto size = static_cast<std::int64_t>(archive.size());
  ASSERT_GT(size, 2 << 20);
  const std::string url = resumableAddress("10mbit", publishOnTestServer("agent.zip", archive));
  state.fixed.versionListURL = publishOnTestServer(
      "latest.json", publisher.sign(manifestText("1.4.2", url, sha256Hex(archive), size)));
  manualUpdate(state, {});

  std::vector<std::string> expected;
  for (int percent = 0; percent <= 100; percent += 5)
    expected.push_back("Update 1.4.2 wird geladen: " + std::to_string(percent) + " %");
  expected.push_back("Update installiert: 1.4.2");
  EXPECT_EQ(status.seen(), expected);
  std::vector<std::string> lines;
  for (const std::string& m : logMessages(installation.launcherLog()))
    if (m.starts_with("Update 1.4.2: ")) lines.push_back(m);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Update 1.4.2: Download von " + megabytesText(size));
  const std::string length = std::regex_replace(megabytesText(size), std::regex("\\."), "\\.");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("Update 1\\.4\\.2: " + length +
                                                    " geladen in [0-9.]+(ms|s) \\([0-9]+\\.[0-9] MB/s\\)")))
      << lines[1];
  EXPECT_EQ(bytesSentFor(url), size) << "one try";
}

TEST_F(UpdateTriggers, ThePeriodicCheckComesAfterTwoMinutesAndThenEverySixHoursAfterTheOneBefore) {
  // Lets updater through three pauses and then ends the schedule; the check after the third pause
  // still runs.
  ManualClock clock(3);
  state.clock = &clock;
  // Puts back the default delay and interval, which the expected 120 s and 6 h stand for.
  state.fixed.firstUpdateDelay = FixedValues{}.firstUpdateDelay;
  state.fixed.updateInterval = FixedValues{}.updateInterval;
  std::vector<std::size_t> checksBeforePause;
  std::size_t checks = 0;
  // Notes how many checks have run when each pause takes place. The result 0, 1, 2 shows that the
  // first check also waits and that each interval starts after the check before it.
  clock.duringPause([&](std::size_t) { checksBeforePause.push_back(checks); });
  updater(state, {}, [&] { ++checks; });
  EXPECT_EQ(clock.pauses(), (std::vector<std::chrono::milliseconds>{120s, 6h, 6h}));
  EXPECT_EQ(checksBeforePause, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(checks, 3u);
}

TEST_F(UpdateTriggers, AStopEndsTheSchedule) {
  StopSource stop;
  // The stop is there before the first pause, so not even the first check runs.
  stop.requestStop();
  std::size_t checks = 0;
  updater(state, stop.token(), [&] { ++checks; });
  EXPECT_EQ(checks, 0u);
}

}  // namespace
