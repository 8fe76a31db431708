// The supervisor: its pauses and restarts through scripted runs on a clock the test drives, and
// with the fake agent for what only real processes show.
#include "agent/supervisor.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "agent/hung_watch.h"
#include "agent/probation.h"
#include "agent/runner.h"
#include "agent/versions.h"
#include "base/text_format.h"
#include "platform/environment.h"
#include "platform/native_paths.h"
#include "platform/process.h"
#include "platform/runtime_layout.h"
#include "support/agent_installation.h"
#include "support/child_process.h"
#include "support/manual_clock.h"
#include "support/opener_record.h"
#include "support/recorded_texts.h"
#include "support/succeeded.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Pauses = std::vector<std::chrono::milliseconds>;

namespace {

std::vector<std::string> endLinesOf(const fs::path& log) {
  std::vector<std::string> out;
  for (const std::string& m : logMessages(log))
    if (m.starts_with("Agent beendet")) out.push_back(m);
  return out;
}

// One scripted run: how long it lasts, how it ends, and what happens while it runs. A run found
// hung is a real one instead: see runFoundHung.
struct ScriptedRun {
  std::chrono::milliseconds lasts = 0ms;
  Result<void> ends = fail("exit status 1");
  std::function<void(LauncherState&)> meanwhile;
  bool hung = false;
};

// The end of a killed agent, as the system reports it.
std::string killedText() {
  return std::string(platformName()) == "windows" ? "exit status 1" : "signal: killed";
}

// A run of the fake agent from folder that was ready and then answered no probe: the watch that
// the keep-awake monitor keeps after each probe ends its tree once the hung limit has passed, and
// the run ends as that agent did.
Result<void> runFoundHung(LauncherState& state, ManualClock& clock, const std::string& folder) {
  Result<std::shared_ptr<RunningProcess>> started =
      startProcess({.program = nodeProgram(state.agentDir),
                    .arguments = {joinPath({folder, "src", "server.js"})},
                    .workingFolder = folder,
                    .environment = environmentList(),
                    .outputGrace = state.fixed.outputGrace},
                   [](std::string_view) {});
  if (!started) return fail(started.error());
  state.agent.attach(*started);
  HungWatch watch;
  watchForHang(state, watch, false);
  clock.advance(state.fixed.hungLimit);
  watchForHang(state, watch, false);
  Result<void> end = (*started)->wait();
  state.agent.release();
  return end;
}

// The supervisor with the launcher's own pauses on a clock the test drives, through the runs of
// the script; once the script is done, each run fails at once. It ends at the pause after the
// clock's last (whose end line is logged before it). Gives the folders it ran.
std::vector<std::string> superviseScript(LauncherState& state, ManualClock& clock,
                                         std::vector<ScriptedRun> script) {
  state.fixed.restartPauses = FixedValues{}.restartPauses;
  state.fixed.restartReset = FixedValues{}.restartReset;
  state.clock = &clock;
  std::vector<std::string> folders;
  std::size_t next = 0;
  supervise(state, false, {}, [&](const std::string& folder, bool) -> Result<void> {
    folders.push_back(folder);
    ScriptedRun run = next < script.size() ? script[next] : ScriptedRun{};
    ++next;
    if (run.meanwhile) run.meanwhile(state);
    if (run.hung) return runFoundHung(state, clock, folder);
    clock.advance(run.lasts);
    return run.ends;
  });
  return folders;
}

// The supervisor with the fake agent in a task of the state's, ended through Quit.
class SupervisorRun {
 public:
  explicit SupervisorRun(AgentInstallation& inst, bool firstRun = false)
      : state_(inst.state()), log_(inst.launcherLog()) {
    state_.fixed.restartPauses = {40ms, 80ms, 160ms, 320ms};
    state_.fixed.restartReset = 1s;
    state_.tasks.start([this, firstRun](StopToken token) { supervise(state_, firstRun, token); });
  }
  ~SupervisorRun() { quit(); }

  void quit() {
    state_.agent.quit();
    state_.tasks.stopAndJoin();
  }

  LauncherState& state() { return state_; }
  std::vector<std::string> endLines() const { return endLinesOf(log_); }
  std::size_t starts() const {
    std::size_t n = 0;
    for (const std::string& m : logMessages(log_))
      if (m.find(" gestartet (pid ") != std::string::npos) ++n;
    return n;
  }

 private:
  LauncherState& state_;
  fs::path log_;
};

}  // namespace

TEST(Supervisor, QuickFailuresBackOffStepByStepAndALongRunStartsThePausesOver) {
  struct {
    const char* name;
    std::vector<std::chrono::milliseconds> runs;  // how long each run lasts; all fail
    Pauses pauses;
  } cases[] = {
      {"quick failures", {0ms, 0ms, 0ms, 0ms, 0ms, 0ms}, {2s, 5s, 15s, 60s, 60s, 60s}},
      {"a run of more than five minutes", {0ms, 0ms, 300'001ms, 0ms}, {2s, 5s, 2s, 5s}},
      {"a run of exactly five minutes", {0ms, 0ms, 300'000ms, 0ms}, {2s, 5s, 15s, 60s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentInstallation inst;
    LauncherState& state = inst.state();
    ManualClock clock(c.pauses.size());
    std::vector<ScriptedRun> script;
    for (auto lasts : c.runs)
      script.push_back({.lasts = lasts, .ends = fail("exit status 3"), .meanwhile = {}});
    std::vector<std::string> folders = superviseScript(state, clock, script);
    EXPECT_EQ(clock.pauses(), c.pauses);
    EXPECT_EQ(folders.size(), c.pauses.size() + 1);
    std::vector<std::string> lines = endLinesOf(inst.launcherLog());
    ASSERT_EQ(lines.size(), c.pauses.size() + 1);
    for (std::size_t i = 0; i < c.pauses.size(); ++i)
      EXPECT_EQ(lines[i], formatText("Agent beendet (exit status 3), Neustart in %v", c.pauses[i]));
    EXPECT_EQ(state.agent.currentApp(), pathText(inst.baseApp()));
  }
}

TEST(Supervisor, TheProductionPausesPrintInTheShortForm) {
  FixedValues defaults;
  std::vector<std::string> printed;
  for (auto pause : defaults.restartPauses) printed.push_back(formatText("Neustart in %v", pause));
  EXPECT_EQ(printed, (std::vector<std::string>{"Neustart in 2s", "Neustart in 5s", "Neustart in 15s",
                                               "Neustart in 1m0s"}));
}

TEST(Supervisor, ARestartRequestAtTheEndOfARunRestartsAtOnceAndQuietlyWithTheNewestVersion) {
  AgentInstallation inst;
  LauncherState& state = inst.state();
  fs::path newer = inst.addVersion("1.1.0", "1.1.0");
  settleLifecycle(state);
  fs::path newest;
  ManualClock clock(1);
  auto update = [&](LauncherState& s) {
    newest = inst.addVersion("1.2.0", "1.2.0");
    ASSERT_TRUE(succeeded(s.lifecycle.activate("1.2.0", {})));
    s.agent.restart();
    s.agent.restart();  // a second request while one waits is the same request
  };
  std::vector<std::string> folders = superviseScript(state, clock, {{.lasts = 10s, .meanwhile = update}});
  // The first run ends with the token: the second starts at once, without a line, with the newest
  // version; its end finds no token left and pauses as after any first failure.
  EXPECT_EQ(folders, (std::vector<std::string>{pathText(newer), pathText(newest), pathText(newest)}));
  EXPECT_EQ(clock.pauses(), (Pauses{2s}));
  EXPECT_EQ(endLinesOf(inst.launcherLog()),
            (std::vector<std::string>{"Agent beendet (exit status 1), Neustart in 2s",
                                      "Agent beendet (exit status 1), Neustart in 5s"}));
}

TEST(Supervisor, ARestartAskedForDuringAPauseIsTakenByTheNextStartAndLeavesNoTokenBehind) {
  AgentInstallation inst;
  LauncherState& state = inst.state();
  ManualClock clock(2);
  fs::path installed;
  clock.duringPause([&](std::size_t pause) {
    if (pause != 0) return;
    installed = inst.addVersion("1.1.0", "1.1.0");
    ASSERT_TRUE(succeeded(state.lifecycle.activate("1.1.0", {})));
    state.agent.restart();
  });
  std::vector<std::string> folders = superviseScript(state, clock, {});
  // The pause runs its full length, and the start after it runs the version installed during it.
  // The request is gone with that start, which begins the back-off anew: the run's own end is
  // logged and paused for as after a first failure.
  EXPECT_EQ(clock.pauses(), (Pauses{2s, 2s}));
  EXPECT_EQ(folders,
            (std::vector<std::string>{pathText(inst.baseApp()), pathText(installed), pathText(installed)}));
  EXPECT_EQ(endLinesOf(inst.launcherLog()),
            (std::vector<std::string>{"Agent beendet (exit status 1), Neustart in 2s",
                                      "Agent beendet (exit status 1), Neustart in 2s",
                                      "Agent beendet (exit status 1), Neustart in 5s"}));
}

TEST(Supervisor, QuittingDuringARunEndsTheSupervisorWithoutAPause) {
  AgentInstallation inst;
  LauncherState& state = inst.state();
  ManualClock clock;
  std::vector<std::string> folders =
      superviseScript(state, clock, {{.meanwhile = [](LauncherState& s) { s.agent.quit(); }}});
  EXPECT_EQ(folders.size(), 1u);
  EXPECT_TRUE(clock.pauses().empty());
  EXPECT_TRUE(endLinesOf(inst.launcherLog()).empty());
}

// A version on probation through scripted runs that fail at once, unless the case has a run's
// agent answer its readiness probe, or a real agent found hung and ended by the launcher, which
// counts as any abnormal end: 1.0.2 was activated, 1.0.1 is the version before it.
TEST(Supervisor, AVersionOnProbationWhoseRunsEndThreeTimesIsTakenBackAndTheVersionBeforeItStartsAtOnce) {
  const std::string loop = "Der Agent endet immer wieder, ohne bereit zu werden";
  const std::string takenBack = "Update 1.0.2 zur\u00fcckgenommen";
  const std::string hung = "Der Agent antwortet nicht mehr und wird neu gestartet";
  auto ended = [](const char* pause) {
    return std::string("Agent beendet (exit status 1), Neustart in ") + pause;
  };
  struct {
    const char* name;
    int readyInRun;      // the run (from 0) whose agent answers its first probe; -1: none
    int timeEndsInRun;   // the run during which the probation's time ends; -1: none
    std::size_t pauses;  // that the clock lets pass
    std::vector<std::string> ran;
    Pauses paused;
    std::vector<std::string> lines;  // of the ends and of the update
    std::vector<std::string> notices;
    std::set<std::string> failed;
    int hungInRun = -1;  // the run whose ready agent then stops answering; -1: none
  } cases[] = {
      {"three quick ends",
       -1,
       -1,
       3,
       {"1.0.2", "1.0.2", "1.0.2", "1.0.1", "1.0.1"},
       {2s, 5s, 2s},
       {ended("2s"), ended("5s"), takenBack + ": 3-mal beendet (exit status 1)", ended("2s"), ended("5s")},
       // The end that takes 1.0.2 back does not count towards the streak; 1.0.1's first end is
       // the third without readiness.
       {takenBack, loop},
       {"1.0.2"}},
      {"two ends, then a ready run that outlasts the probation",
       2,
       2,
       5,
       {"1.0.2", "1.0.2", "1.0.2", "1.0.2"},
       {2s, 5s, 50ms, 10min, 2s},
       {ended("2s"), ended("5s"), "Update 1.0.2 bew\u00e4hrt", ended("2s"), ended("5s")},
       {},
       {}},
      {"a ready run does not spare the third end",
       0,
       -1,
       4,
       {"1.0.2", "1.0.2", "1.0.2", "1.0.1", "1.0.1"},
       {50ms, 2s, 5s, 2s},
       {ended("2s"), ended("5s"), takenBack + ": 3-mal beendet (exit status 1)", ended("2s"), ended("5s")},
       {takenBack, loop},
       {"1.0.2"}},
      {"two ends, then a ready run found hung: its end is the third",
       2,
       -1,
       4,
       {"1.0.2", "1.0.2", "1.0.2", "1.0.1", "1.0.1"},
       {2s, 5s, 50ms, 2s},
       {ended("2s"), ended("5s"), takenBack + ": 3-mal beendet (" + killedText() + ")", ended("2s"),
        ended("5s")},
       {hung, takenBack},
       {"1.0.2"},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentInstallation inst;
    LauncherState& state = inst.state();
    inst.addVersion("1.0.1", "1.0.1");
    settleLifecycle(state);
    inst.addVersion("1.0.2", "1.0.2");
    ASSERT_TRUE(state.lifecycle.setPending("1.0.2", PendingCause::printer, {}, {}));
    ASSERT_TRUE(state.lifecycle.activate("1.0.2", {}));
    RecordedTexts notices(state.notices);
    std::vector<ScriptedRun> script;
    for (int run = 0; run <= std::max({c.readyInRun, c.timeEndsInRun, c.hungInRun}); ++run) {
      const bool ready = run == c.readyInRun;
      const bool timeEnds = run == c.timeEndsInRun;
      script.push_back(
          {.meanwhile =
               [ready, timeEnds](LauncherState& s) {
                 if (ready)
                   awaitHealthy(s, {s.agent.currentApp(), s.runs.current()}, [] { return true; }, {});
                 if (timeEnds) watchProbation(s, "1.0.2", {});
               },
           .hung = run == c.hungInRun});
    }
    ManualClock clock(c.pauses);
    std::vector<std::string> ran;
    for (const std::string& folder : superviseScript(state, clock, script)) ran.push_back(appVersion(folder));
    EXPECT_EQ(ran, c.ran);
    EXPECT_EQ(clock.pauses(), c.paused);
    std::vector<std::string> lines;
    for (const std::string& m : logMessages(inst.launcherLog()))
      if (m.starts_with("Agent beendet") || m.starts_with("Update ")) lines.push_back(m);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(notices.get(), c.notices);
    EXPECT_EQ(state.lifecycle.onProbation(), "");
    // Also a launcher started anew never starts a version that failed.
    LauncherState& restarted = inst.state();
    settleLifecycle(restarted);
    std::set<std::string> failed;
    for (const auto& [version, v] : restarted.lifecycle.record().versions)
      if (v.stage == VersionStage::failed) failed.insert(version);
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(appVersion(pickApp(restarted.agentDir, restarted.dataDir,
                                 [&](const std::string& v) { return restarted.lifecycle.mayRun(v); })),
              c.ran.back());
  }
}

// Neither the version whose activation waits, nor one that a newer one replaced while it waited,
// nor one found installed but never activated (a launcher ended between the install and its
// record) is started when the agent ends: only the last proven version is.
TEST(Supervisor, AVersionWhoseActivationWaitsIsNotStarted) {
  const struct {
    const char* name;
    std::vector<const char*> recordedPending;
    std::vector<const char*> foundOnDisk;
  } cases[] = {
      {"waiting", {"1.0.2"}, {}},
      {"replaced while waiting", {"1.0.2", "1.0.3"}, {}},
      {"found installed", {}, {"1.0.2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentInstallation inst;
    LauncherState& state = inst.state();
    fs::path before = inst.addVersion("1.0.1", "1.0.1");
    settleLifecycle(state);
    for (const char* v : c.recordedPending) {
      inst.addVersion(v, v);
      ASSERT_TRUE(succeeded(state.lifecycle.setPending(v, PendingCause::printer, {}, {})));
    }
    for (const char* v : c.foundOnDisk) inst.addVersion(v, v);
    ManualClock clock(1);
    EXPECT_EQ(superviseScript(state, clock, {}),
              (std::vector<std::string>{pathText(before), pathText(before)}));
  }
}

TEST(Supervisor, ACleanExitAndAMissingRuntimeAreRestartedLikeAnyEnd) {
  AgentInstallation inst;
  inst.behave("exit=0\n");
  {
    SupervisorRun run(inst);
    ASSERT_TRUE(eventually([&] { return run.endLines().size() >= 2; }));
  }
  std::vector<std::string> clean = endLinesOf(inst.launcherLog());
  ASSERT_GE(clean.size(), 2u);
  EXPECT_EQ(clean.at(0), "Agent beendet (<nil>), Neustart in 40ms");
  EXPECT_EQ(clean.at(1), "Agent beendet (<nil>), Neustart in 80ms");

  AgentInstallation broken;
  fs::remove(broken.runtime());
  SupervisorRun run(broken);
  ASSERT_TRUE(eventually([&] { return run.endLines().size() >= 2; }));
  run.quit();
  std::regex startError("Agent beendet \\(fork/exec .+: .+\\), Neustart in (40|80|160|320)ms");
  for (const std::string& line : run.endLines()) EXPECT_TRUE(std::regex_match(line, startError)) << line;
  EXPECT_EQ(run.starts(), 0u);
}

TEST(Supervisor, QuickFailuresOfTheRealAgentBackOff) {
  AgentInstallation inst;
  inst.behave("exit=3\n");
  SupervisorRun run(inst);
  ASSERT_TRUE(eventually([&] { return run.endLines().size() >= 3; }));
  run.quit();
  std::vector<std::string> lines = run.endLines();
  lines.resize(3);
  EXPECT_EQ(lines, (std::vector<std::string>{"Agent beendet (exit status 3), Neustart in 40ms",
                                             "Agent beendet (exit status 3), Neustart in 80ms",
                                             "Agent beendet (exit status 3), Neustart in 160ms"}));
}

// The launcher's first start opens the console when its agent first answers: a first run that
// ends before it does hands this on to the next run, until one answers.
TEST(Supervisor, TheConsoleOpensWithTheFirstRunThatAnswers) {
  AgentInstallation inst;
  LauncherState& state = inst.state();
  ManualClock clock(3);
  state.clock = &clock;
  std::vector<bool> opens;
  supervise(state, true, {}, [&](const std::string&, bool openConsole) -> Result<void> {
    opens.push_back(openConsole);
    if (opens.size() == 2) std::ignore = state.runs.ready(state.runs.current());
    return fail("exit status 1");
  });
  EXPECT_EQ(opens, (std::vector<bool>{true, true, false, false}));
}

TEST(Supervisor, OnlyTheFirstRunOpensTheConsole) {
  AgentInstallation inst;
  OpenerRecord opened;
  inst.behave("health=200\n");
  SupervisorRun run(inst, true);
  ASSERT_TRUE(eventually([&] { return opened.targets().size() == 1; }));
  stopAgent(run.state());
  ASSERT_TRUE(eventually([&] { return run.starts() == 2; }));
  // The second run answers too: had it opened the console, that would show by its readiness.
  std::this_thread::sleep_for(run.state().fixed.probePause * 5);
  EXPECT_EQ(opened.targets().size(), 1u);
}
