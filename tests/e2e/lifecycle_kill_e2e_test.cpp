// The launcher killed at every step of an update's lifecycle, with real processes: the next
// launcher keeps the rules. It never runs a version newer than the last proven one unless that
// version is on probation, it announces a waiting version again, it goes on with an interrupted
// probation with its evidence, and it never forgets a failure.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/sha256.h"
#include "core/lifecycle_record.h"
#include "e2e/updating_launcher.h"
#include "support/agent_installation.h"
#include "support/test_server.h"
#include "support/zip_fixtures.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A launcher whose own agent, 1.0.0, answers and prints as printing.txt says; quick restarts
// and probes, printer asked every 300 ms.
struct KilledLauncher : UpdatingLauncher {
  KilledLauncher() {
    writeFileText(box.agentDir() / "app" / "fake-agent.txt", "health=200\nprinting=file\n");
    writeFileText(box.agentDir() / "app" / "printing.txt", "0");
  }

  ChildOptions options(const std::string& listURL, const std::string& probation) const {
    ChildOptions o = UpdatingLauncher::options(listURL);
    o.environment["KLV_TEST_RESTART_PAUSE_MS"] = "300";
    o.environment["KLV_TEST_PROBE_PAUSE_MS"] = "100";
    o.environment["KLV_TEST_AWAKE_PAUSE_MS"] = "300";
    o.environment["KLV_TEST_PROBATION_MS"] = probation;
    return o;
  }

  std::string stageOf(const std::string& version) const {
    return recordedStage(box.perUserDataDir(), version);
  }
  std::size_t linesSince(std::size_t from, const std::string& part) const {
    std::size_t n = 0;
    std::vector<std::string> all = fileLines(log());
    for (std::size_t i = from; i < all.size(); ++i) n += all[i].find(part) != std::string::npos;
    return n;
  }
  void awaitAgentsGone() const {
    ASSERT_TRUE(eventually([&] {
      std::vector<long> agents = box.agentStarts();
      return std::none_of(agents.begin(), agents.end(), processAlive);
    }));
  }
};

std::string killOffer(const KilledLauncher& u, const std::string& fixture) {
  std::string archive = readFileText(zipFixture(fixture));
  return u.publisher.sign(manifestText("1.0.1", publishOnTestServer("kill-" + fixture, archive),
                                       sha256Hex(archive), static_cast<std::int64_t>(archive.size())));
}

TEST(LauncherKilled, AtEveryStepOfTheLifecycleTheNextLauncherKeepsTheRules) {
  const struct {
    const char* step;     // where the first launcher ends
    const char* fixture;  // the offered 1.0.1
    bool printing;        // the agent 1.0.0 prints while the first launcher runs
    const char* stageAtKill;
    // What the next launcher does:
    const char* startsFirst;
    const char* line;       // a line of its log
    const char* stageLast;  // 1.0.1's stage once it has done that
  } cases[] = {
      {"renamed in", "package-1.0.1-ready.zip", false, "none", "1.0.0",
       "Update 1.0.1 bereit, Neustart nach dem Druck", "probation"},
      {"pending", "package-1.0.1-ready.zip", true, "pending", "1.0.0",
       "Update 1.0.1 bereit, Neustart nach dem Druck", "probation"},
      {"activated", "package-1.0.1-ready.zip", false, "probation", "1.0.1",
       "Update 1.0.1: Probezeit l\u00e4uft weiter", "proven"},
      {"restarted", "package-1.0.1-ready.zip", false, "probation", "1.0.1",
       "Update 1.0.1: Probezeit l\u00e4uft weiter", "proven"},
      {"ready", "package-1.0.1-ready.zip", false, "probation", "1.0.1", "Update 1.0.1 bew\u00e4hrt",
       "proven"},
      // Killed as its failure was decided: before the record, the probation goes on with its
      // three abnormal ends and the version fails again at its next; after it, the failure stands
      // and the version never starts again.
      {"failing", "package-1.0.1-exits.zip", false, "probation", "1.0.1",
       "Update 1.0.1 zur\u00fcckgenommen: 4-mal beendet (exit status 1)", "failed"},
      {"failed", "package-1.0.1-exits.zip", false, "failed", "1.0.0", "Agent 1.0.0 gestartet", "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    KilledLauncher u;
    writeFileText(u.box.agentDir() / "app" / "printing.txt", c.printing ? "1" : "0");
    const std::string listURL =
        publishOnTestServer(std::string("latest-kill-") + c.fixture, killOffer(u, c.fixture));
    ChildOptions first = u.options(listURL, "3000");
    first.environment["KLV_TEST_END_AT"] = c.step;
    {
      ChildProcess launcher(first);
      ASSERT_EQ(launcher.wait(60s), std::optional<int>(137)) << readFileText(u.log());
    }
    u.awaitAgentsGone();
    EXPECT_EQ(u.stageOf("1.0.1"), c.stageAtKill) << readFileText(u.log());

    writeFileText(u.box.agentDir() / "app" / "printing.txt", "0");
    const std::size_t before = fileLines(u.log()).size();
    ChildProcess next(u.options(listURL, "3000"));
    ASSERT_TRUE(eventually([&] { return !startsSince(u.log(), before).empty(); }, 60s))
        << readFileText(u.log());
    EXPECT_EQ(startsSince(u.log(), before).front(), c.startsFirst) << readFileText(u.log());
    ASSERT_TRUE(eventually([&] { return u.linesSince(before, c.line) >= 1; }, 60s)) << readFileText(u.log());
    ASSERT_TRUE(eventually([&] { return u.stageOf("1.0.1") == c.stageLast; }, 60s)) << readFileText(u.log());
    if (std::string(c.stageLast) == "failed") {
      // Back on the last proven version, and 1.0.1 never again, whatever the checks offer.
      ASSERT_TRUE(eventually([&] {
        return !startsSince(u.log(), before).empty() && startsSince(u.log(), before).back() == "1.0.0";
      })) << readFileText(u.log());
      const std::size_t starts = startsSince(u.log(), before).size();
      std::this_thread::sleep_for(2s);
      EXPECT_EQ(startsSince(u.log(), before).size(), starts) << readFileText(u.log());
    }
    u.end(next);
  }
}

}  // namespace
