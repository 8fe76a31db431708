// The probation of an activated version, judged on evidence at the end of its time, on a clock
// that the test drives. Version 1.0.1 is proven; 1.0.2 was activated.
#include "agent/probation.h"

#include <gtest/gtest.h>

#include <tuple>

#include "agent/runner.h"
#include "agent/versions.h"
#include "support/agent_installation.h"
#include "support/manual_clock.h"
#include "support/recorded_texts.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kNeverReady = "Update 1.0.2 zur\u00fcckgenommen: nicht bereit geworden";
const std::string kTakenBack = "Update 1.0.2 zur\u00fcckgenommen";

// A launcher with 1.0.1 (proven) and 1.0.2 installed, 1.0.2 on probation, on a clock that the test
// drives, its status entry and notifications recorded.
class ProbationRun {
 public:
  ProbationRun() : state(inst.state()), status(state.status), notices(state.notices) {
    inst.addVersion("1.0.1", "1.0.1");
    state.clock = &clock;
    state.lifecycle.settle(installedVersions(state.dataDir), clock.wallNow(), clock.now());
    inst.addVersion("1.0.2", "1.0.2");
    EXPECT_TRUE(state.lifecycle.setPending("1.0.2", PendingCause::printer, clock.wallNow(), clock.now()));
    EXPECT_TRUE(state.lifecycle.activate("1.0.2", clock.wallNow()));
  }

  std::vector<std::string> updateLines() const {
    std::vector<std::string> lines;
    for (const std::string& m : logMessages(inst.launcherLog()))
      if (m.starts_with("Update")) lines.push_back(m);
    return lines;
  }
  // The stage of version in the data folder's record.
  std::string recorded(const std::string& version) const { return recordedStage(inst.dataDir(), version); }
  std::string picked() const {
    return pickApp(state.agentDir, state.dataDir,
                   [this](const std::string& v) { return state.lifecycle.mayRun(v); });
  }
  std::string app(const std::string& version) const { return pathText(inst.dataDir() / "app" / version); }

  AgentInstallation inst;
  LauncherState& state;
  ManualClock clock;
  RecordedTexts status;
  RecordedTexts notices;
};

TEST(Probation, AtTheEndOfItsTimeAVersionIsProvenWhenARunWasReadyElseItIsTakenBack) {
  struct {
    const char* name;
    const char* readyBefore;  // the version of a run that was ready before the time ended
    bool readyDuringTime;
    bool stopDuringTime;
    int endsBefore;  // abnormal ends of its runs, each with exit status 1
    // What follows:
    std::vector<std::string> lines;
    bool restarted;
    const char* stage;  // of 1.0.2 in the record
  } cases[] = {
      {"a run was ready", "1.0.2", false, false, 0, {"Update 1.0.2 bew\u00e4hrt"}, false, "proven"},
      {"only a run of the version before it was ready",
       "1.0.1",
       false,
       false,
       0,
       {kNeverReady},
       true,
       "failed"},
      {"a run becomes ready at the end of the time",
       nullptr,
       true,
       false,
       0,
       {"Update 1.0.2 bew\u00e4hrt"},
       false,
       "proven"},
      {"two abnormal ends, then a ready run",
       nullptr,
       true,
       false,
       2,
       {"Update 1.0.2 bew\u00e4hrt"},
       false,
       "proven"},
      {"no run was ready", nullptr, false, false, 0, {kNeverReady}, true, "failed"},
      {"a stop during the time decides nothing", nullptr, false, true, 0, {}, false, "probation"},
      {"taken back by its ends already",
       nullptr,
       false,
       false,
       3,
       {kTakenBack + ": 3-mal beendet (exit status 1)"},
       false,
       "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbationRun run;
    LauncherState& state = run.state;
    if (c.readyBefore) probationRunReady(state, c.readyBefore);
    for (int end = 0; end < c.endsBefore; ++end)
      std::ignore = probationRunEnded(state, "1.0.2", fail("exit status 1"));
    StopSource stop;
    run.clock.duringPause([&](std::size_t) {
      if (c.readyDuringTime) probationRunReady(state, "1.0.2");
      if (c.stopDuringTime) stop.requestStop();
    });
    watchProbation(state, "1.0.2", stop.token());
    EXPECT_EQ(run.clock.pauses(), std::vector<std::chrono::milliseconds>{10min});
    EXPECT_EQ(run.updateLines(), c.lines);
    EXPECT_EQ(run.recorded("1.0.2"), c.stage);
    const bool takenBack = std::string(c.stage) == "failed";
    EXPECT_EQ(run.notices.get(),
              takenBack ? std::vector<std::string>{kTakenBack} : std::vector<std::string>{});
    EXPECT_EQ(state.agent.takeRestart(), c.restarted);
    EXPECT_EQ(run.picked(), run.app(takenBack ? "1.0.1" : "1.0.2"));
  }
}

TEST(Probation, OnlyAbnormalEndsCountAndTheThirdFailsTheVersion) {
  const struct {
    const char* name;
    std::vector<Result<void>> ends;
    bool failed;
  } cases[] = {
      {"three exit codes other than 0",
       {fail("exit status 1"), fail("exit status 3"), fail("signal: killed")},
       true},
      {"ends with exit code 0 never count",
       {Result<void>{}, Result<void>{}, Result<void>{}, Result<void>{}},
       false},
      {"two abnormal ends among ends with exit code 0",
       {fail("exit status 1"), Result<void>{}, fail("exit status 1"), Result<void>{}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbationRun run;
    bool failed = false;
    for (const Result<void>& end : c.ends) failed = probationRunEnded(run.state, "1.0.2", end) || failed;
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(run.recorded("1.0.2"), c.failed ? "failed" : "probation");
    EXPECT_FALSE(run.state.agent.takeRestart()) << "an ended agent needs no restart";
  }
}

TEST(Probation, AVersionIsProbedForReadinessForAsLongAsItsProbationLasts) {
  ProbationRun run;
  LauncherState& state = run.state;
  int probes = 0;
  // Answers only after three times the probes of an ordinary start.
  const int answerAt = state.fixed.probeCount * 3;
  awaitHealthy(state, {run.app("1.0.2"), state.runs.started()}, [&] { return ++probes == answerAt; }, {});
  EXPECT_EQ(probes, answerAt);
  EXPECT_TRUE(state.lifecycle.wasReady("1.0.2"));
  EXPECT_EQ(run.recorded("1.0.2"), "probation");

  // Once proven, a run that never answers is probed as many times as any start.
  StopSource stop;
  run.clock.duringPause([&](std::size_t) {});
  watchProbation(state, "1.0.2", stop.token());
  probes = 0;
  awaitHealthy(state, {run.app("1.0.2"), state.runs.started()}, [&] { return ++probes == 0; }, {});
  EXPECT_EQ(probes, state.fixed.probeCount);
}

TEST(Probation, APCThatSleptGivesItsAgentTwoMinutesAfterTheWakeBeforeTheVerdict) {
  ProbationRun run;
  StopSource stop;
  // The PC sleeps for an hour during the probation's wait; a run becomes ready a minute after the
  // wake, which the verdict waits for.
  run.clock.duringPause([&](std::size_t pause) {
    if (pause == 0) run.clock.sleep(1h);
    if (pause == 1) probationRunReady(run.state, "1.0.2");
  });
  watchProbation(run.state, "1.0.2", stop.token());
  EXPECT_EQ(run.clock.pauses(), (std::vector<std::chrono::milliseconds>{10min, 2min}));
  EXPECT_EQ(run.recorded("1.0.2"), "proven");
}

// A full disk: the failure cannot be written. The version does not run again in this launcher's
// life, and the record keeps its probation, so that the next launcher judges it again.
TEST(Probation, AFailureThatCannotBeWrittenKeepsTheProbationRecordedAndTheVersionStopped) {
  ProbationRun run;
  LauncherState& state = run.state;
  state.lifecycle.open(state.dataDir,
                       [](const LifecycleRecord&) -> Result<void> { return fail("Datenträger voll"); });
  for (int end = 0; end < 2; ++end) EXPECT_FALSE(probationRunEnded(state, "1.0.2", fail("exit status 1")));
  EXPECT_TRUE(probationRunEnded(state, "1.0.2", fail("exit status 1")));

  EXPECT_EQ(run.updateLines(), (std::vector<std::string>{kTakenBack + ": 3-mal beendet (exit status 1)",
                                                         "Update: Datenträger voll"}));
  EXPECT_EQ(run.recorded("1.0.2"), "probation");
  EXPECT_EQ(run.picked(), run.app("1.0.1"));

  LauncherState& next = run.inst.state();
  next.clock = &run.clock;
  next.lifecycle.settle(installedVersions(next.dataDir), run.clock.wallNow(), run.clock.now());
  EXPECT_TRUE(next.lifecycle.isOnProbation("1.0.2")) << "judged again, never run unprotected";
}

}  // namespace
