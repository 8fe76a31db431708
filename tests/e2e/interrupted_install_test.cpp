// A launcher that ends hard in the middle of an installation: the next launcher runs what ran
// before, never a half-installed version nor a complete one that was never activated; a version
// left complete is activated on probation, and otherwise the first check installs it cleanly and
// removes what the interrupted one left.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "agent/versions.h"
#include "base/sha256.h"
#include "e2e/updating_launcher.h"
#include "support/agent_installation.h"
#include "support/test_server.h"
#include "support/zip_fixtures.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TEST(InterruptedInstallation, TheNextLauncherRunsWhatWasCompleteAndItsCheckInstallsCleanly) {
  const struct {
    const char* step;          // where the first launcher ends
    const char* startedFirst;  // what the next launcher starts
  } cases[] = {
      {"download", "1.0.0"},
      {"extracted", "1.0.0"},
      {"recorded", "1.0.0"},  // complete, but not yet in place
      {"moved aside", "1.0.0"},
      // In place, but never activated: it waits for its activation and is put on probation.
      {"renamed in", "1.0.0"},
  };
  const std::string archive = readFileText(zipFixture("package-1.0.1.zip"));
  const std::string manifest =
      manifestText("1.0.1", publishOnTestServer("agent-1.0.1-interrupted.zip", archive), sha256Hex(archive),
                   static_cast<std::int64_t>(archive.size()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    UpdatingLauncher u;
    // A folder of 1.0.1 that holds another package: the swap moves it aside.
    writeAppFolder(u.apps() / "1.0.1", "1.0.1-other");
    const std::string listURL = publishOnTestServer("latest-interrupted.json", u.publisher.sign(manifest));

    ChildOptions interrupted = u.options(listURL);
    interrupted.environment["KLV_TEST_AWAKE_PAUSE_MS"] = "300";
    interrupted.environment["KLV_TEST_END_AT"] = c.step;
    {
      ChildProcess launcher(interrupted);
      ASSERT_EQ(launcher.wait(60s), std::optional<int>(137)) << readFileText(u.log());
    }
    // The launcher's end takes its agent with it; the next one needs the port.
    ASSERT_TRUE(eventually([&] {
      std::vector<long> agents = u.box.agentStarts();
      return std::none_of(agents.begin(), agents.end(), processAlive);
    }));
    // Complete on the disk only once renamed in; never run before its activation all the same.
    const bool complete = std::string(c.step) == "renamed in";
    EXPECT_EQ(installedVersion(pathText(u.apps() / "1.0.1")), complete ? "1.0.1" : "");

    const std::size_t before = fileLines(u.log()).size();
    ChildOptions nextOptions = u.options(listURL);
    nextOptions.environment["KLV_TEST_AWAKE_PAUSE_MS"] = "300";
    ChildProcess next(nextOptions);
    ASSERT_TRUE(eventually([&] { return namesIn(u.apps()) == std::vector<std::string>{"1.0.1"}; }, 60s))
        << "left in the data folder: " << ::testing::PrintToString(namesIn(u.apps()));
    ASSERT_TRUE(eventually(
        [&] {
          return !startsSince(u.log(), before).empty() && startsSince(u.log(), before).back() == "1.0.1";
        },
        60s))
        << readFileText(u.log());
    std::vector<std::string> started = startsSince(u.log(), before);
    EXPECT_EQ(started.front(), c.startedFirst) << readFileText(u.log());
    EXPECT_EQ(linesWith(u.log(), "Update 1.0.0 \u2192 1.0.1, Neustart").size(), 1u) << readFileText(u.log());
    EXPECT_EQ(installedVersion(pathText(u.apps() / "1.0.1")), "1.0.1");
    EXPECT_EQ(readFileText(u.apps() / "1.0.1" / "package.json"), R"({"name": "agent", "version": "1.0.1"})");
    u.end(next);
  }
}

}  // namespace
