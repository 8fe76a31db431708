// A launcher inside a job that forbids nesting: the agent's run cannot join a job of its own.
// The agent runs all the same, outside a job; the launcher says so once, and a stop still ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "agent/runner.h"
#include "platform/win32/run_job.h"
#include "support/agent_installation.h"
#include "support/child_process.h"

namespace fs = std::filesystem;

namespace {

// Windows' answer on such a PC.
BOOL refuseJob(HANDLE, HANDLE) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

class RefusedJobs {
 public:
  RefusedJobs() : before_(std::exchange(joinRunJob(), refuseJob)) {}
  ~RefusedJobs() { joinRunJob() = before_; }

 private:
  JoinJob before_;
};

TEST(OutsideJob, TheAgentRunsWithoutAJobIsLoggedOnceAndIsStillStopped) {
  RefusedJobs refused;
  AgentInstallation inst;
  LauncherState& state = inst.state();
  inst.behave("health=200\n");
  for (int run = 0; run < 2; ++run) {
    std::optional<Result<void>> result;
    std::thread running([&] { result = runAgent(state, pathText(inst.baseApp()), false); });
    ASSERT_TRUE(eventually([&] { return state.agent.running(); }));
    stopAgent(state);
    running.join();
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().text, "exit status 1");
  }
  const std::vector<std::string> messages = logMessages(inst.launcherLog());
  std::vector<std::string> told;
  for (const std::string& m : messages)
    if (m.starts_with("Agent ohne Job-Objekt")) told.push_back(m);
  ASSERT_EQ(told.size(), 1u) << "once per launcher";
  EXPECT_GT(told[0].size(), std::string("Agent ohne Job-Objekt: ").size()) << "with the system's message";
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.starts_with("Agent 1.0.0 gestartet"); }),
            2);
}

}  // namespace
