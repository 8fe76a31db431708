// The runner with the fake agent as the runtime of a temporary installation.
#include "agent/runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "core/launcher_log.h"
#include "core/messages.h"
#include "platform/environment.h"
#include "platform/http/loopback_http.h"
#include "platform/runtime_layout.h"
#include "support/agent_installation.h"
#include "support/child_process.h"
#include "support/manual_clock.h"
#include "support/opener_record.h"
#include "support/recorded_texts.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Picks which platform's expectations apply. Any name other than "windows" gets the Linux ones.
bool onWindows() { return std::string(platformName()) == "windows"; }

// The value of the one entry with this name, or a failure when there is none or more than one.
::testing::AssertionResult onlyEntry(const std::vector<std::string>& env, const std::string& name,
                                     std::string& value) {
  // Counts the matches instead of stopping at the first, because a duplicate must fail as well:
  // with two entries of one name it would be open which of them the agent reads.
  int found = 0;
  for (const std::string& e : env) {
    // The search for the separator starts at index 1 because Windows keeps entries whose name
    // itself begins with "=". From "=C:=C:\dir" this takes the name "=C:", where a search from
    // index 0 would take an empty one.
    std::string n = e.substr(0, e.find('=', 1));
    // Windows ignores case in variable names, so "Path" counts as "PATH" there. Elsewhere the two
    // are different variables. The form of std::equal with both ends also compares the lengths, so
    // a mere prefix does not match.
    bool same = onWindows() ? std::equal(n.begin(), n.end(), name.begin(), name.end(),
                                         [](char a, char b) { return std::toupper(a) == std::toupper(b); })
                            : n == name;
    if (!same) continue;
    ++found;
    // Hands back the whole entry, "NAME=value", which is why the callers compare with the name in
    // front.
    value = e;
  }
  if (found != 1) return ::testing::AssertionFailure() << found << " entries named " << name;
  return ::testing::AssertionSuccess();
}

// The system's time, with a count of the pauses that began and of those that ended.
class CountedClock final : public Clock {
 public:
  TimePoint now() const override { return systemClock().now(); }
  WallTime wallNow() const override { return systemClock().wallNow(); }
  std::chrono::milliseconds asleep() const override { return systemClock().asleep(); }
  bool pauseFor(StopToken token, std::chrono::milliseconds duration) override {
    // Counted before the wait and again after it, so equal counts mean that no pause is still
    // under way. A pause cut short by its token counts as ended too; only the return value tells
    // the difference.
    ++began_;
    bool whole = systemClock().pauseFor(token, duration);
    ++ended_;
    return whole;
  }
  int began() const { return began_; }
  int ended() const { return ended_; }

 private:
  // Atomic because a pause may run on another thread while the test polls the counts.
  std::atomic<int> began_{0};
  std::atomic<int> ended_{0};
};

}  // namespace

TEST(Runner, TheAgentGetsItsEnvironmentFolderAndArgument) {
  AgentInstallation inst;
  inst.behave("report=1\nexit=0\n");
  // A value inherited from the launcher's own environment must be replaced, not joined by a second
  // entry. The wrong port 1234 makes either mistake show in the check of KLV_PORT below.
  setProcessEnv("KLV_PORT", "1234");
  std::string inheritedPath = getEnv("PATH").value_or("");
  LauncherState& state = inst.state();
  Result<void> result = runAgent(state, pathText(inst.baseApp()), false);
  setProcessEnv("KLV_PORT", std::nullopt);
  EXPECT_TRUE(result) << result.error().text;

  std::map<std::string, std::string> report = inst.report();
  EXPECT_EQ(report["argument"], pathText(inst.baseApp() / "src" / "server.js"));
  EXPECT_EQ(report["cwd"], pathText(inst.baseApp()));
  std::vector<std::string> env = inst.reportedEnvironment();
  std::string entry;
  std::string port = std::to_string(state.fixed.port);
  ASSERT_TRUE(onlyEntry(env, "KLV_PORT", entry));
  EXPECT_EQ(entry, "KLV_PORT=" + port);
  ASSERT_TRUE(onlyEntry(env, "KLV_DATA", entry));
  EXPECT_EQ(entry, "KLV_DATA=" + pathText(inst.dataDir() / "data"));
  ASSERT_TRUE(onlyEntry(env, "KLV_LANG", entry));
  EXPECT_EQ(entry, "KLV_LANG=" + lang());
  ASSERT_TRUE(onlyEntry(env, "KLV_FFMPEG", entry));
  EXPECT_EQ(entry,
            "KLV_FFMPEG=" + pathText(inst.agentDir() / "ffmpeg" / (onWindows() ? "ffmpeg.exe" : "ffmpeg")));
  ASSERT_TRUE(onlyEntry(env, "KLV_PLATFORM", entry));
  EXPECT_EQ(entry, std::string("KLV_PLATFORM=") + (onWindows() ? "windows" : "linux"));
  ASSERT_TRUE(onlyEntry(env, "PATH", entry));
  // The ffmpeg folder stands in front of the inherited path, so a program there is found before
  // one of the same name elsewhere.
  EXPECT_EQ(entry,
            "PATH=" + pathText(inst.agentDir() / "ffmpeg") + (onWindows() ? ";" : ":") + inheritedPath);
  // The rest of the launcher's environment is handed on.
  for (const std::string& e : environmentList()) {
    std::string name = e.substr(0, e.find('=', 1));
    // Leaves out what the run sets itself, which is checked above, and the Windows entries whose
    // name begins with "=". All other entries must arrive unchanged, name and value.
    if (name.starts_with("KLV_") || name == "PATH" || name == "Path" || name.starts_with("=")) continue;
    EXPECT_NE(std::find(env.begin(), env.end(), e), env.end()) << e;
  }
  std::vector<std::string> lines = fileLines(inst.launcherLog());
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().ends_with("Agent 1.0.0 gestartet (pid " + report["pid"] + ")")) << lines.back();
}

TEST(Runner, OutputOfBothStreamsLandsInTheAgentLogByteForByte) {
  AgentInstallation inst;
  inst.behave("stdout=out\\r\\n\\0zero\\n\nstderr=err\\n\nexit=0\n");
  // Text from before the run must still be there afterwards: the run appends to the log and does
  // not start it afresh.
  writeFileText(inst.logDir() / "agent.log", "earlier\n");
  Result<void> result = runAgent(inst.state(), pathText(inst.baseApp()), false);
  EXPECT_TRUE(result);
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  // It adds up as 8 bytes for "earlier", 5 for "out" with its CR and LF, 6 for the zero byte with
  // "zero", and 4 for "err", 23 in all.
  EXPECT_EQ(readFileText(inst.logDir() / "agent.log"), std::string("earlier\nout\r\n\0zero\nerr\n", 23));
}

TEST(Runner, TheResultTellsHowTheAgentEnded) {
  struct {
    int code;
    std::optional<std::string> text;
    // POSIX passes only the low 8 bits of an exit code to the parent, so 65535 would arrive as 255
    // and 65536 as 0. The step from decimal to hexadecimal between these two can therefore be seen
    // on Windows only.
    bool windowsOnly;
  } cases[] = {
      {0, std::nullopt, false},           {1, "exit status 1", false},          {3, "exit status 3", false},
      {65535, "exit status 65535", true}, {65536, "exit status 0x10000", true},
  };
  for (const auto& c : cases) {
    if (c.windowsOnly && !onWindows()) continue;
    AgentInstallation inst;
    inst.behave("exit=" + std::to_string(c.code) + "\n");
    Result<void> result = runAgent(inst.state(), pathText(inst.baseApp()), false);
    // Turns success into an empty optional, so that one comparison covers both the exit without an
    // error and the error texts.
    EXPECT_EQ(result ? std::nullopt : std::optional<std::string>(result.error().text), c.text) << c.code;
  }
}

// The pids of the children that the agents of an app folder started, in order.
std::vector<long> childrenOf(const fs::path& app) {
  std::vector<long> pids;
  for (const std::string& line : fileLines(app / "children.txt")) pids.push_back(std::stol(line));
  return pids;
}

TEST(Runner, StopEndsTheAgentAndWhateverItStarted) {
  AgentInstallation inst;
  LauncherState& state = inst.state();
  stopAgent(state);  // no run: nothing happens
  inst.behave("child=1\n");
  std::optional<Result<void>> result;
  // runAgent returns only when the run is over, so it needs a thread of its own while the test
  // stops it. The result is read after the join, when that thread no longer writes to it.
  std::thread run([&] { result = runAgent(state, pathText(inst.baseApp()), false); });
  // Waits for the child's pid file as well as for the agent. A stop before the child exists would
  // say nothing about whether children are ended.
  ASSERT_TRUE(eventually([&] { return state.agent.running() && fs::exists(inst.baseApp() / "child.pid"); }));
  long child = std::stol(readFileText(inst.baseApp() / "child.pid"));
  stopAgent(state);
  // The child held the output pipe; the run ends all the same, with the child.
  run.join();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().text, onWindows() ? "exit status 1" : "signal: killed");
  EXPECT_FALSE(state.agent.running());
  // Polled, since the child may still be listed for a moment after the run has returned.
  EXPECT_TRUE(eventually([&] { return !processAlive(child); }));
}

TEST(Runner, AnAgentThatEndsTakesWhatItStartedWithIt) {
  // Twenty runs of an agent that starts a child holding its output and then fails.
  AgentInstallation inst;
  LauncherState& state = inst.state();
  inst.behave("child=1\nstdout=started\\n\nexit=3\n");
  for (int run = 0; run < 20; ++run) {
    Result<void> result = runAgent(state, pathText(inst.baseApp()), false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "exit status 3");
  }
  std::vector<long> children = childrenOf(inst.baseApp());
  // The list of children grows over the runs, so twenty entries show that each run did start its
  // child and that the check below covers them all.
  ASSERT_EQ(children.size(), 20u);
  for (long child : children) EXPECT_TRUE(eventually([&] { return !processAlive(child); })) << child;
  EXPECT_EQ(fileLines(inst.logDir() / "agent.log").size(), 20u) << "every run's output is kept";
}

TEST(Runner, AProcessThatLeftTheTreeHoldsUpTheRunForTheGraceOnly) {
  if (onWindows()) GTEST_SKIP() << "a child cannot leave the run's job";
  AgentInstallation inst;
  LauncherState& state = inst.state();
  // A short grace keeps the test quick: the escaped process still holds the output open, so the
  // run waits this long before it gives up on the rest.
  state.fixed.outputGrace = 100ms;
  inst.behave("child=escaped\nexit=3\n");
  Result<void> result = runAgent(state, pathText(inst.baseApp()), false);
  long escaped = std::stol(readFileText(inst.baseApp() / "child.pid"));
  // Checked before the test kills the process itself, which it must do because the run leaves it
  // alive.
  EXPECT_TRUE(processAlive(escaped)) << "outside the agent's group, it is not the run's to end";
  killProcess(escaped);
  ASSERT_FALSE(result);
  // Giving up on the output does not change the result, which is still the agent's own exit code.
  EXPECT_EQ(result.error().text, "exit status 3");
  EXPECT_FALSE(state.agent.running());
}

TEST(Runner, AMissingRuntimeGivesTheStartErrorAndNothingElse) {
  AgentInstallation inst;
  fs::remove(inst.runtime());
  LauncherState& state = inst.state();
  RecordedTexts status(state.status);
  // Started as a first run.
  Result<void> result = runAgent(state, pathText(inst.baseApp()), true);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text.starts_with("fork/exec " + pathText(inst.runtime()) + ": "))
      << result.error().text;
  // Something must follow the prefix: the system's reason for the failure, whose wording differs
  // between systems and is not compared.
  EXPECT_GT(result.error().text.size(), ("fork/exec " + pathText(inst.runtime()) + ": ").size());
  EXPECT_TRUE(fileLines(inst.launcherLog()).empty());
  EXPECT_EQ(readFileText(inst.logDir() / "agent.log"), "");
  // Three probe pauses give a probe that was wrongly started the time to show itself in the
  // status.
  std::this_thread::sleep_for(state.fixed.probePause * 3);
  EXPECT_TRUE(status.get().empty());
}

TEST(Runner, AwaitHealthyShowsTheRunningVersionOnceTheAgentAnswers) {
  struct {
    const char* name;
    const char* behaviour;
    bool firstRun;
    bool ready;
    int probeCount;  // a ready agent gets probes enough for any start, however slow
  } cases[] = {
      {"answers at once on a first run", "health=200\n", true, true, 600},
      {"never answers 200", "health=503\n", true, false, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentInstallation inst;
    LauncherState& state = inst.state();
    state.fixed.probeCount = c.probeCount;
    RecordedTexts status(state.status);
    OpenerRecord opened;
    inst.behave(c.behaviour);
    std::thread run([&] { ignoreError(runAgent(state, pathText(inst.baseApp()), c.firstRun)); });
    // The limit follows the case: 20 probes give 30 pauses of waiting, ten more than the probing
    // itself pauses, so a status that is still empty then is not just late. The 600 probes of the
    // ready case only set an upper limit, as the wait ends with the first status.
    bool shown = eventually([&] { return !status.get().empty(); },
                            state.fixed.probePause * (state.fixed.probeCount + 10));
    EXPECT_EQ(shown, c.ready);
    if (c.ready) {
      EXPECT_EQ(status.get(), std::vector<std::string>{"Agent läuft · 1.0.0"});
    }
    if (c.ready && c.firstRun) {
      // The opening is waited for separately, since it may be recorded later than the status.
      EXPECT_TRUE(eventually([&] { return !opened.targets().empty(); }, 10s));
      std::vector<std::string> targets = opened.targets();
      std::string console = state.fixed.consoleURL();
      // Exactly one opening is allowed; the address may come with or without a slash at its end.
      EXPECT_TRUE(targets.size() == 1 && (targets[0] == console || targets[0] == console + "/"))
          << ::testing::PrintToString(targets);
    } else {
      EXPECT_TRUE(opened.targets().empty());
    }
    // This agent does not exit by itself, so the join would wait forever without the stop.
    stopAgent(state);
    run.join();
  }
}

TEST(Runner, TheReadinessProbeOfARunEndsWithTheRun) {
  // Each probe waits an hour first, so that only the end of its run can end the probing.
  CountedClock clock;
  AgentInstallation inst;
  LauncherState& state = inst.state();
  // The state keeps only a pointer. The clock is declared before the installation and so is
  // destroyed after it.
  state.clock = &clock;
  state.fixed.probePause = 1h;
  inst.behave("exit=0\n");
  ASSERT_TRUE(runAgent(state, pathText(inst.baseApp()), false));
  // One pause began and one ended although it was set to an hour, so the end of the run cut it
  // short. A further probe would have begun a second pause.
  EXPECT_TRUE(eventually([&] { return clock.began() == 1 && clock.ended() == 1; }))
      << clock.began() << " probe pauses began, " << clock.ended() << " ended";
}

// The count of probes and their pauses, with the launcher's own values, driven by a scripted probe
// and a clock the test drives: the agent is ready at the last probe, or one probe too late. How
// fast a process starts never enters the outcome.
TEST(Runner, AwaitHealthyProbesExactlyProbeCountTimes) {
  struct {
    const char* name;
    int answersAtProbe;  // 1-based; the probes before it fail
    bool ready;
  } cases[] = {
      {"answers at the first probe", 1, true},
      {"answers at the last probe", 60, true},
      {"would answer one probe too late", 61, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentInstallation inst;
    LauncherState& state = inst.state();
    // Replaces the installation's values with the launcher's defaults, 60 probes a second apart,
    // on which the cases and the expected pauses rest.
    state.fixed.probeCount = FixedValues{}.probeCount;
    state.fixed.probePause = FixedValues{}.probePause;
    ManualClock clock;
    state.clock = &clock;
    RecordedTexts status(state.status);
    OpenerRecord opened;
    int probes = 0;
    // Called directly, with no agent process and on the test's own thread, so the plain counter
    // needs no lock. The counter is raised before it is compared, which makes the first probe
    // number 1; the case with 61 therefore fails all 60 probes.
    awaitHealthy(state, {pathText(inst.baseApp())}, [&] { return ++probes == c.answersAtProbe; }, {});
    EXPECT_EQ(probes, c.ready ? c.answersAtProbe : 60);
    // One pause for each probe, the first included: an agent that answers at probe 1 has still
    // been given one second, and one that answers at probe 60 has had 60.
    EXPECT_EQ(clock.pauses(), std::vector<std::chrono::milliseconds>(probes, std::chrono::seconds(1)));
    EXPECT_EQ(status.get(),
              c.ready ? std::vector<std::string>{"Agent läuft · 1.0.0"} : std::vector<std::string>{});
    EXPECT_TRUE(opened.targets().empty()) << "not a first run";
  }
}

TEST(Runner, TheHealthProbeNeverGoesThroughAProxy) {
  AgentInstallation inst;
  LauncherState& state = inst.state();
  inst.behave("health=200\n");
  std::thread run([&] { ignoreError(runAgent(state, pathText(inst.baseApp()), false)); });
  // Running, so that the start has read the environment that the test changes next.
  EXPECT_TRUE(eventually([&] { return state.agent.running() && healthy(state.fixed); }));
  // A proxy that does not exist would make every probe fail, were it asked.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
    setProcessEnv(name, "http://127.0.0.1:1");
  // The probe runs in the test's own process, so it is this process's environment that has to name
  // the proxy.
  EXPECT_TRUE(healthy(state.fixed));
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
    setProcessEnv(name, std::nullopt);
  stopAgent(state);
  run.join();
  // Shows that the earlier answers came from this agent and not from something else on the port.
  EXPECT_FALSE(healthy(state.fixed)) << "nobody answers once the agent has gone";
}

TEST(Runner, AHealthProbeThatGetsNoAnswerGivesUpAtItsDeadline) {
  AgentInstallation inst;
  LauncherState& state = inst.state();
  state.fixed.probeTimeout = 300ms;
  inst.behave("health=200\nhealth_hang=1\n");
  std::thread run([&] { ignoreError(runAgent(state, pathText(inst.baseApp()), false)); });
  // Wait until the agent listens: then a probe connects and waits for an answer that never comes.
  std::this_thread::sleep_for(500ms);
  auto start = std::chrono::steady_clock::now();
  Result<int> status =
      loopbackGet(state.fixed.port, FixedValues::kHealthPath, state.fixed.probeTimeout, nullptr);
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(status.error().text.starts_with("Get \"" + state.fixed.healthURL() + "\": "))
      << status.error().text;
  // Tells a timeout from a refused connection, which would fail at once. The bound lies a little
  // under the 300 ms deadline to allow for coarse timers.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms) << "it waited for the answer";
  // Far above the deadline, so that a busy machine does not fail the test, yet low enough to catch
  // a probe that ignores it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The same silence through the launcher's own check: a failed request counts as not healthy.
  EXPECT_FALSE(healthy(state.fixed));
  stopAgent(state);
  run.join();
}
