// The supervisor with the fake agent and short pauses.
#include "agent/supervisor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "agent/runner.h"
#include "base/text_format.h"
#include "support/agent_installation.h"
#include "support/child_process.h"
#include "support/opener_record.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The supervisor in a task of its own, ended through Quit when the test is done.
class SupervisorRun {
 public:
  using Pauses = std::array<std::chrono::milliseconds, 4>;

  explicit SupervisorRun(AgentInstallation& inst, bool firstRun = false,
                         Pauses p = {40ms, 80ms, 160ms, 320ms})
      : state_(inst.state()), log_(inst.launcherLog()) {
    state_.fixed.restartPauses = p;
    state_.fixed.restartReset = 1s;
    task_ = std::thread([this, firstRun] {
      supervise(state_, firstRun);
      ended_ = true;
    });
  }
  ~SupervisorRun() { quit(); }

  void quit() {
    if (!task_.joinable()) return;
    {
      std::lock_guard lock(state_.stateMu);
      state_.quitting = true;
    }
    // An agent that is being started when the stop comes is not recorded yet and runs on: stop
    // again until the supervisor has seen quitting.
    eventually([&] {
      stopAgent(state_);
      return ended_.load();
    });
    task_.join();
  }

  LauncherState& state() { return state_; }

  // The messages of the launcher log so far, without their date and time.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const std::string& line : fileLines(log_)) out.push_back(line.size() > 20 ? line.substr(20) : line);
    return out;
  }

  std::vector<std::string> endLines() const {
    std::vector<std::string> out;
    for (const std::string& m : messages())
      if (m.starts_with("Agent beendet")) out.push_back(m);
    return out;
  }

  std::size_t starts() const {
    std::size_t n = 0;
    for (const std::string& m : messages())
      if (m.find(" gestartet (pid ") != std::string::npos) ++n;
    return n;
  }

 private:
  LauncherState& state_;
  fs::path log_;
  std::thread task_;
  std::atomic<bool> ended_{false};
};

}  // namespace

TEST(Supervisor, QuickFailuresBackOffStepByStep) {
  AgentInstallation inst;
  inst.behave("exit=3\n");
  SupervisorRun run(inst);
  ASSERT_TRUE(eventually([&] { return run.endLines().size() >= 6; }));
  run.quit();
  std::vector<std::string> lines = run.endLines();
  lines.resize(6);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Agent beendet (exit status 3), Neustart in 40ms",
                       "Agent beendet (exit status 3), Neustart in 80ms",
                       "Agent beendet (exit status 3), Neustart in 160ms",
                       "Agent beendet (exit status 3), Neustart in 320ms",
                       "Agent beendet (exit status 3), Neustart in 320ms",
                       "Agent beendet (exit status 3), Neustart in 320ms",
                   }));
  EXPECT_EQ(run.state().currentApp, pathText(inst.baseApp()));
}

TEST(Supervisor, TheProductionPausesPrintInTheShortForm) {
  FixedValues defaults;
  std::vector<std::string> printed;
  for (auto pause : defaults.restartPauses) printed.push_back(formatText("Neustart in %v", pause));
  EXPECT_EQ(printed, (std::vector<std::string>{"Neustart in 2s", "Neustart in 5s", "Neustart in 15s",
                                               "Neustart in 1m0s"}));
}

TEST(Supervisor, ACleanExitAndAMissingRuntimeAreRestartedLikeAnyEnd) {
  AgentInstallation inst;
  inst.behave("exit=0\n");
  {
    SupervisorRun run(inst);
    ASSERT_TRUE(eventually([&] { return run.endLines().size() >= 2; }));
  }
  EXPECT_EQ(fileLines(inst.launcherLog()).size() >= 2, true);
  std::vector<std::string> clean;
  for (const std::string& line : fileLines(inst.launcherLog()))
    if (line.find("Agent beendet") != std::string::npos) clean.push_back(line.substr(20));
  EXPECT_EQ(clean.at(0), "Agent beendet (<nil>), Neustart in 40ms");
  EXPECT_EQ(clean.at(1), "Agent beendet (<nil>), Neustart in 80ms");

  AgentInstallation broken;
  fs::remove(broken.runtime());
  SupervisorRun run(broken);
  ASSERT_TRUE(eventually([&] { return run.endLines().size() >= 2; }));
  std::regex startError("Agent beendet \\(fork/exec .+: .+\\), Neustart in (40|80)ms");
  for (const std::string& line : run.endLines()) EXPECT_TRUE(std::regex_match(line, startError)) << line;
  EXPECT_EQ(run.starts(), 0u);
}

TEST(Supervisor, ALongRunStartsThePausesOver) {
  AgentInstallation inst;
  inst.behave("sleep_ms=1300\nexit=1\n");  // longer than the reset threshold of 1 s
  SupervisorRun run(inst);
  ASSERT_TRUE(eventually([&] { return run.starts() >= 1; }));
  inst.behave("exit=1\n");  // the runs after the first fail at once
  ASSERT_TRUE(eventually([&] { return run.endLines().size() >= 3; }));
  run.quit();
  std::vector<std::string> lines = run.endLines();
  EXPECT_EQ(lines.at(0), "Agent beendet (exit status 1), Neustart in 40ms");
  EXPECT_EQ(lines.at(1), "Agent beendet (exit status 1), Neustart in 80ms");
  EXPECT_EQ(lines.at(2), "Agent beendet (exit status 1), Neustart in 160ms");
}

TEST(Supervisor, ARestartSignalAtTheEndOfARunRestartsAtOnceAndQuietly) {
  AgentInstallation inst;
  fs::path newer = inst.addVersion("1.1.0", "1.1.0");
  SupervisorRun run(inst);
  ASSERT_TRUE(eventually([&] { return run.starts() == 1 && fileLines(newer / "starts.txt").size() == 1; }));
  fs::path newest = inst.addVersion("1.2.0", "1.2.0");
  run.state().restart.post();
  run.state().restart.post();  // a second token while one waits is dropped
  stopAgent(run.state());
  ASSERT_TRUE(eventually([&] { return run.starts() == 2; })) << ::testing::PrintToString(run.messages());
  EXPECT_TRUE(run.endLines().empty());
  EXPECT_TRUE(eventually([&] { return fileLines(newest / "starts.txt").size() == 1; }));
  {
    std::lock_guard lock(run.state().stateMu);
    EXPECT_EQ(run.state().currentApp, pathText(newest));
  }
  stopAgent(run.state());  // no token left: an ordinary end
  ASSERT_TRUE(eventually([&] { return run.endLines().size() == 1; }));
  EXPECT_TRUE(run.endLines()[0].starts_with("Agent beendet ("));
}

TEST(Supervisor, ASignalPostedDuringAPauseNeitherShortensItNorIsLost) {
  AgentInstallation inst;
  inst.behave("exit=1\n");
  SupervisorRun run(inst, false, {600ms, 600ms, 600ms, 600ms});
  ASSERT_TRUE(eventually([&] { return run.endLines().size() == 1; }));
  auto posted = std::chrono::steady_clock::now();
  run.state().restart.post();
  ASSERT_TRUE(eventually([&] { return run.starts() >= 2; }));
  EXPECT_GE(std::chrono::steady_clock::now() - posted, 400ms) << "the pause was cut short";
  // The run after the pause ends at once; the waiting signal then restarts it without a pause
  // and without a line, and the next end pauses again.
  ASSERT_TRUE(eventually([&] { return run.endLines().size() >= 2; }));
  run.quit();
  std::vector<std::string> kinds;
  for (const std::string& m : run.messages())
    kinds.push_back(m.starts_with("Agent beendet") ? "end" : "start");
  kinds.resize(5);
  EXPECT_EQ(kinds, (std::vector<std::string>{"start", "end", "start", "start", "end"}));
}

TEST(Supervisor, OnlyTheFirstRunOpensTheConsole) {
  AgentInstallation inst;
  OpenerRecord opened;
  inst.behave("health=200\n");
  SupervisorRun run(inst, true);
  ASSERT_TRUE(eventually([&] { return opened.targets().size() == 1; }));
  stopAgent(run.state());
  ASSERT_TRUE(eventually([&] { return run.starts() == 2; }));
  std::this_thread::sleep_for(run.state().fixed.probePause * 5);
  EXPECT_EQ(opened.targets().size(), 1u);
}
