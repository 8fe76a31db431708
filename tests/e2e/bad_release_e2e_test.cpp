// Bad releases and busy printers, for real: a launcher with the fake agent at version 1.0.0, the
// test server offering a version in a list signed by the test's key, and short waits.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base/sha256.h"
#include "core/lifecycle_record.h"
#include "e2e/updating_launcher.h"
#include "support/agent_installation.h"
#include "support/test_server.h"
#include "support/zip_fixtures.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The signed list that offers the package fixture as version.
std::string signedOffer(const UpdatingLauncher& u, const std::string& version, const std::string& fixture) {
  std::string archive = readFileText(zipFixture(fixture));
  return u.publisher.sign(manifestText(version, publishOnTestServer(fixture, archive), sha256Hex(archive),
                                       static_cast<std::int64_t>(archive.size())));
}

// Serves other bytes at a published address; whole, so that no check reads half of them.
void republish(const std::string& url, const std::string& bytes) {
  const fs::path file = testServer().root / url.substr(url.rfind('/') + 1);
  writeFileText(fs::path(file) += ".new", bytes);
  fs::rename(fs::path(file) += ".new", file);
}

std::size_t startsOf(const fs::path& app) { return fileLines(app / "starts.txt").size(); }

// A launcher whose own agent, 1.0.0, becomes ready, and which restarts quickly.
struct BadReleaseLauncher : UpdatingLauncher {
  BadReleaseLauncher() { writeFileText(box.agentDir() / "app" / "fake-agent.txt", "health=200\n"); }

  ChildOptions options(const std::string& listURL) const {
    ChildOptions o = UpdatingLauncher::options(listURL);
    o.environment["KLV_TEST_RESTART_PAUSE_MS"] = "300";
    o.environment["KLV_TEST_PROBE_PAUSE_MS"] = "100";
    return o;
  }

  std::size_t linesWith(const std::string& part) const { return ::linesWith(log(), part).size(); }

  // The stage of version in the launcher's update record; "none" without an entry.
  std::string stageOf(const std::string& version) const {
    return recordedStage(box.perUserDataDir(), version);
  }
};

TEST(BadRelease, AVersionThatEndsAtOnceIsTakenBackAndNeverStartedAgainUntilANewerOneComes) {
  BadReleaseLauncher u;
  const std::string listURL =
      publishOnTestServer("latest.json", signedOffer(u, "1.0.1", "package-1.0.1-exits.zip"));
  {
    ChildProcess launcher(u.options(listURL));
    ASSERT_TRUE(eventually(
        [&] { return u.linesWith("Update 1.0.1 zur\u00fcckgenommen: 3-mal beendet (exit status 1)") == 1; },
        60s))
        << readFileText(u.log());
    // Back on 1.0.0 at once, without a pause.
    ASSERT_TRUE(eventually([&] { return u.linesWith("Agent 1.0.0 gestartet") == 2; }))
        << readFileText(u.log());
    EXPECT_EQ(startsOf(u.apps() / "1.0.1"), 3u);
    EXPECT_EQ(u.linesWith("Update 1.0.0 \u2192 1.0.1, Neustart"), 1u);
    EXPECT_EQ(u.linesWith("Neustart in"), 2u) << "the first two ends pause, the third takes the version back";
    EXPECT_EQ(u.stageOf("1.0.1"), "failed");
    // Later checks offer 1.0.1 again, and it is left alone.
    const std::size_t checks = u.linesWith("Agent ");
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(u.linesWith("Agent "), checks) << readFileText(u.log());
    EXPECT_EQ(startsOf(u.apps() / "1.0.1"), 3u);
    u.end(launcher);
  }
  {
    // A launcher started anew runs 1.0.0 and never activates 1.0.1 either.
    ChildProcess launcher(u.options(listURL));
    ASSERT_TRUE(eventually([&] { return u.linesWith("Agent 1.0.0 gestartet") == 3; }))
        << readFileText(u.log());
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(startsOf(u.apps() / "1.0.1"), 3u);
    EXPECT_EQ(u.linesWith("Update 1.0.0 \u2192 1.0.1"), 1u);

    // A newer version is tried as usual, and stays.
    republish(listURL, signedOffer(u, "1.0.2", "package-1.0.2-ready.zip"));
    ASSERT_TRUE(eventually([&] { return u.linesWith("Agent 1.0.2 gestartet") == 1; }, 60s))
        << readFileText(u.log());
    EXPECT_EQ(u.linesWith("Update 1.0.0 \u2192 1.0.2, Neustart"), 1u);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(startsOf(u.apps() / "1.0.2"), 1u);
    EXPECT_EQ(u.linesWith("zur\u00fcckgenommen"), 1u);
    u.end(launcher);
  }
}

TEST(BadRelease, AVersionThatNeverBecomesReadyIsTakenBackAtTheEndOfItsProbation) {
  BadReleaseLauncher u;
  const std::string listURL =
      publishOnTestServer("latest.json", signedOffer(u, "1.0.1", "package-1.0.1.zip"));
  ChildOptions options = u.options(listURL);
  // Far longer than the readiness probes of an ordinary start, which do not judge it.
  options.environment["KLV_TEST_PROBE_COUNT"] = "3";
  options.environment["KLV_TEST_PROBATION_MS"] = "4000";
  ChildProcess launcher(options);
  ASSERT_TRUE(eventually(
      [&] { return u.linesWith("Update 1.0.1 zur\u00fcckgenommen: nicht bereit geworden") == 1; }, 60s))
      << readFileText(u.log());
  ASSERT_TRUE(eventually([&] { return u.linesWith("Agent 1.0.0 gestartet") == 2; })) << readFileText(u.log());
  EXPECT_EQ(startsOf(u.apps() / "1.0.1"), 1u) << "the agent that never answered ran once";
  EXPECT_EQ(u.linesWith("Neustart in"), 0u) << "taken back at once";
  u.end(launcher);
}

TEST(BadRelease, AProbationThatTheLaunchersEndCutShortGoesOnInTheNextLauncher) {
  BadReleaseLauncher u;
  const std::string listURL =
      publishOnTestServer("latest.json", signedOffer(u, "1.0.1", "package-1.0.1.zip"));
  ChildOptions options = u.options(listURL);
  {
    // The first launcher is killed while 1.0.1 is on probation, long before its probe gives up.
    ChildProcess launcher(options);
    ASSERT_TRUE(eventually([&] { return u.linesWith("Agent 1.0.1 gestartet") == 1; }, 60s))
        << readFileText(u.log());
    launcher.kill();
  }
  // The next one starts 1.0.1 again, on probation: it never answers, and is taken back.
  options.environment["KLV_TEST_PROBATION_MS"] = "4000";
  ChildProcess launcher(options);
  ASSERT_TRUE(eventually(
      [&] { return u.linesWith("Update 1.0.1 zur\u00fcckgenommen: nicht bereit geworden") == 1; }, 60s))
      << readFileText(u.log());
  EXPECT_EQ(u.linesWith("Update 1.0.1: Probezeit l\u00e4uft weiter"), 1u);
  EXPECT_EQ(u.linesWith("Agent 1.0.1 gestartet"), 2u) << readFileText(u.log());
  ASSERT_TRUE(eventually([&] { return u.linesWith("Agent 1.0.0 gestartet") == 2; })) << readFileText(u.log());
  EXPECT_EQ(u.stageOf("1.0.1"), "failed");
  u.end(launcher);
}

// The running 1.0.0 reports print jobs as printing.txt says; 1.0.1 becomes ready.
struct PrintingLauncher : BadReleaseLauncher {
  PrintingLauncher() {
    writeFileText(box.agentDir() / "app" / "fake-agent.txt", "health=200\nprinting=file\n");
    writeFileText(box.agentDir() / "app" / "printing.txt", "1");
  }

  ChildOptions options(const std::string& listURL) const {
    ChildOptions o = BadReleaseLauncher::options(listURL);
    o.environment["KLV_TEST_AWAKE_PAUSE_MS"] = "300";
    return o;
  }
};

TEST(BadRelease, AnUpdateWaitsWhileTheAgentPrintsAndIsActivatedOnceItStops) {
  PrintingLauncher u;
  const std::string listURL =
      publishOnTestServer("latest.json", signedOffer(u, "1.0.1", "package-1.0.1-ready.zip"));
  ChildProcess launcher(u.options(listURL));
  ASSERT_TRUE(
      eventually([&] { return u.linesWith("Update 1.0.1 bereit, Neustart nach dem Druck") == 1; }, 60s))
      << readFileText(u.log());
  EXPECT_TRUE(fs::exists(u.apps() / "1.0.1" / "src" / "server.js"));
  // Several periodic checks and printer probes later, the printing agent still runs, and the
  // wait was announced once.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(u.box.agentStarts().size(), 1u);
  EXPECT_EQ(u.linesWith("Update 1.0.1 bereit"), 1u);
  EXPECT_EQ(u.linesWith("Update 1.0.0 \u2192 1.0.1"), 0u) << readFileText(u.log());

  writeFileText(u.box.agentDir() / "app" / "printing.txt", "0");
  ASSERT_TRUE(eventually([&] { return u.linesWith("Agent 1.0.1 gestartet") == 1; })) << readFileText(u.log());
  EXPECT_EQ(u.linesWith("Update 1.0.0 \u2192 1.0.1, Neustart"), 1u);
  EXPECT_EQ(u.linesWith("trotzdem"), 0u);
  u.end(launcher);
}

TEST(BadRelease, AnUpdateThatWaitedForThePrinterForTooLongIsActivatedAllTheSame) {
  PrintingLauncher u;
  const std::string listURL =
      publishOnTestServer("latest.json", signedOffer(u, "1.0.1", "package-1.0.1-ready.zip"));
  ChildOptions options = u.options(listURL);
  options.environment["KLV_TEST_PRINT_WAIT_LIMIT_MS"] = "1500";
  ChildProcess launcher(options);
  ASSERT_TRUE(eventually([&] { return u.linesWith("Agent 1.0.1 gestartet") == 1; }, 60s))
      << readFileText(u.log());
  EXPECT_EQ(u.linesWith("Update 1.0.1 bereit, Neustart nach dem Druck"), 1u);
  EXPECT_EQ(u.linesWith("Update 1.0.1: Druck l\u00e4uft seit 1.5s, Neustart trotzdem"), 1u)
      << readFileText(u.log());
  EXPECT_EQ(u.linesWith("Update 1.0.0 \u2192 1.0.1, Neustart"), 1u);
  u.end(launcher);
}

}  // namespace
