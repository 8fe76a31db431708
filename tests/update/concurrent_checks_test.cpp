// Checks that meet an activation under way, with the real supervisor and the fake agent: however
// many checks run during it, the update is activated once, and nothing of it is left behind to
// hide the agent's next end.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "agent/supervisor.h"
#include "base/sha256.h"
#include "support/agent_installation.h"
#include "support/child_process.h"
#include "support/signed_list.h"
#include "support/test_server.h"
#include "support/zip_fixtures.h"
#include "update/check_update.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::size_t linesWith(const fs::path& log, const std::string& part) {
  std::size_t n = 0;
  for (const std::string& line : fileLines(log)) n += line.find(part) != std::string::npos;
  return n;
}

TEST(ConcurrentChecks, ChecksDuringAnActivationActivateOnceAndLeaveNoRestartBehind) {
  AgentInstallation inst;
  inst.behave("health=200\n");
  LauncherState& state = inst.state();
  TestPublisher publisher;
  state.fixed.updatePublicKey = publisher.publicKeyBase64;
  state.fixed.probePause = 20ms;
  state.fixed.restartPauses = {40ms, 80ms, 160ms, 320ms};
  std::string archive = readFileText(zipFixture("package-1.0.1-ready.zip"));
  state.fixed.versionListURL = publishOnTestServer(
      "latest.json",
      publisher.sign(manifestText("1.0.1", publishOnTestServer("agent.zip", archive), sha256Hex(archive),
                                  static_cast<std::int64_t>(archive.size()))));
  state.tasks.start([&state](StopToken token) { supervise(state, false, token); });
  const fs::path log = inst.launcherLog();
  ASSERT_TRUE(eventually([&] { return linesWith(log, "Agent 1.0.0 gestartet") == 1; }));

  // Three checks at once, then three more while the new version is on probation.
  std::vector<std::thread> checks;
  for (int i = 0; i < 3; ++i)
    checks.emplace_back([&state] { EXPECT_TRUE(checkUpdate(state, {}).has_value()); });
  for (std::thread& check : checks) check.join();
  ASSERT_TRUE(eventually([&] { return linesWith(log, "Agent 1.0.1 gestartet") == 1; })) << readFileText(log);
  for (int i = 0; i < 3; ++i) {
    Result<CheckOutcome> checked = checkUpdate(state, {});
    ASSERT_TRUE(checked.has_value()) << checked.error().text;
    EXPECT_TRUE(checked->version.empty()) << "nothing is newer than the version on probation";
  }
  EXPECT_EQ(linesWith(log, "Update 1.0.0 \u2192 1.0.1, Neustart"), 1u);

  // The agent's next end is its own: logged, and paused for as usual.
  const fs::path newApp = inst.dataDir() / "app" / "1.0.1";
  std::vector<std::string> starts = fileLines(newApp / "starts.txt");
  ASSERT_EQ(starts.size(), 1u);
  killProcess(std::stol(starts.front()));
  ASSERT_TRUE(eventually([&] { return linesWith(log, "Agent beendet") == 1; })) << readFileText(log);
  EXPECT_EQ(linesWith(log, "Neustart in 40ms"), 1u) << readFileText(log);
  ASSERT_TRUE(eventually([&] { return linesWith(log, "Agent 1.0.1 gestartet") == 2; })) << readFileText(log);
  state.agent.quit();
}

}  // namespace
