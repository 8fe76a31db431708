// The probation of an activated version: its readiness probe giving up, and the end of its time,
// on a clock that the test drives. Version 1.0.2 was activated; 1.0.1 is the version before it.
#include "agent/probation.h"

#include <gtest/gtest.h>

#include <tuple>

#include "agent/failed_versions.h"
#include "agent/runner.h"
#include "agent/versions.h"
#include "support/agent_installation.h"
#include "support/manual_clock.h"
#include "support/recorded_texts.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Versions = std::set<std::string>;

const std::string kNeverReady = "Update 1.0.2 zur\u00fcckgenommen: nicht bereit geworden";
const std::string kTakenBack = "Update 1.0.2 zur\u00fcckgenommen";

// A launcher with 1.0.1 and 1.0.2 installed, 1.0.2 on probation when the case says so, on a
// clock that the test drives, its status entry and notifications recorded.
class ProbationRun {
 public:
  explicit ProbationRun(bool onProbation)
      : state(inst.state()), status(state.status), notices(state.notices) {
    inst.addVersion("1.0.1", "1.0.1");
    inst.addVersion("1.0.2", "1.0.2");
    state.clock = &clock;
    if (!onProbation) return;
    EXPECT_TRUE(state.activation.setPending("1.0.2", clock.now()));
    EXPECT_EQ(state.activation.activatePending(), "1.0.2");
  }

  std::vector<std::string> updateLines() const {
    std::vector<std::string> lines;
    for (const std::string& m : logMessages(inst.launcherLog()))
      if (m.starts_with("Update")) lines.push_back(m);
    return lines;
  }
  Versions recorded() const { return failedVersions(state.dataDir); }
  std::string app(const std::string& version) const { return pathText(inst.dataDir() / "app" / version); }

  AgentInstallation inst;
  LauncherState& state;
  ManualClock clock;
  RecordedTexts status;
  RecordedTexts notices;
};

TEST(Probation, AReadinessProbeThatGivesUpTakesBackAVersionNoneOfWhoseRunsWasReady) {
  struct {
    const char* name;
    bool onProbation;
    bool earlierRunReady;
    const char* probed;  // the version of the run whose probe gives up
    bool takenBack;
  } cases[] = {
      {"no run of the version on probation was ready", true, false, "1.0.2", true},
      {"an earlier run of it was ready", true, true, "1.0.2", false},
      {"a run of another version", true, false, "1.0.1", false},
      {"no probation", false, false, "1.0.2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbationRun run(c.onProbation);
    LauncherState& state = run.state;
    if (c.earlierRunReady) probationRunReady(state, "1.0.2");
    int probes = 0;
    awaitHealthy(state, {run.app(c.probed), state.runs.started()},
                 [&] {
                   ++probes;
                   return false;
                 },
                 {});
    EXPECT_EQ(probes, state.fixed.probeCount);
    EXPECT_EQ(run.updateLines(),
              c.takenBack ? std::vector<std::string>{kNeverReady} : std::vector<std::string>{});
    EXPECT_EQ(run.recorded(), c.takenBack ? Versions{"1.0.2"} : Versions{});
    EXPECT_EQ(state.agent.takeRestart(), c.takenBack) << "the agent is restarted with the version before";
    EXPECT_EQ(run.status.get(),
              c.takenBack ? std::vector<std::string>{kTakenBack} : std::vector<std::string>{});
    EXPECT_EQ(run.notices.get(), run.status.get());
    EXPECT_EQ(state.activation.onProbation(), c.onProbation && !c.takenBack ? "1.0.2" : "");
  }
}

TEST(Probation, AtTheEndOfItsTimeAVersionPassesWhenARunWasReadyElseItIsTakenBack) {
  struct {
    const char* name;
    const char* readyBefore;  // the version of a run that was ready before the time ended
    bool readyDuringTime;
    bool stopDuringTime;
    int endsBefore;       // of its runs, each with exit status 1
    const char* watched;  // the version whose time ends
    // What follows:
    std::vector<std::string> lines;
    bool restarted;
    const char* onProbation;
  } cases[] = {
      {"a run was ready", "1.0.2", false, false, 0, "1.0.2", {}, false, ""},
      {"only a run of the version before it was ready",
       "1.0.1",
       false,
       false,
       0,
       "1.0.2",
       {kNeverReady},
       true,
       ""},
      {"a run becomes ready during the time", nullptr, true, false, 0, "1.0.2", {}, false, ""},
      {"two ends, then a ready run", nullptr, true, false, 2, "1.0.2", {}, false, ""},
      {"no run was ready", nullptr, false, false, 0, "1.0.2", {kNeverReady}, true, ""},
      {"a stop during the time decides nothing", nullptr, false, true, 0, "1.0.2", {}, false, "1.0.2"},
      {"taken back by its ends already",
       nullptr,
       false,
       false,
       3,
       "1.0.2",
       {kTakenBack + ": 3-mal beendet (exit status 1)"},
       false,
       ""},
      {"the time of a version before it", nullptr, false, false, 0, "1.0.1", {}, false, "1.0.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbationRun run(true);
    LauncherState& state = run.state;
    if (c.readyBefore) probationRunReady(state, c.readyBefore);
    for (int end = 0; end < c.endsBefore; ++end)
      std::ignore = probationRunEnded(state, "1.0.2", fail("exit status 1"));
    std::stop_source stop;
    run.clock.duringPause([&](std::size_t) {
      if (c.readyDuringTime) probationRunReady(state, "1.0.2");
      if (c.stopDuringTime) stop.request_stop();
    });
    watchProbation(state, c.watched, stop.get_token());
    EXPECT_EQ(run.clock.pauses(), std::vector<std::chrono::milliseconds>{10min});
    EXPECT_EQ(run.updateLines(), c.lines);
    const bool takenBack = !c.lines.empty();
    EXPECT_EQ(run.recorded(), takenBack ? Versions{"1.0.2"} : Versions{});
    EXPECT_EQ(run.notices.get(),
              takenBack ? std::vector<std::string>{kTakenBack} : std::vector<std::string>{});
    EXPECT_EQ(state.agent.takeRestart(), c.restarted);
    EXPECT_EQ(state.activation.onProbation(), c.onProbation);
  }
}

// The record cannot be written where an earlier write left a folder under its temporary name.
TEST(Probation, AVersionWhoseFailureCannotBeRecordedIsNotStartedAgainUntilTheLauncherEnds) {
  ProbationRun run(true);
  LauncherState& state = run.state;
  fs::create_directories(run.inst.dataDir() / (std::string(kFailedVersions) + ".tmp"));
  for (int end = 0; end < 2; ++end) EXPECT_FALSE(probationRunEnded(state, "1.0.2", fail("exit status 1")));
  EXPECT_TRUE(probationRunEnded(state, "1.0.2", fail("exit status 1")));

  std::vector<std::string> lines = run.updateLines();
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], kTakenBack + ": 3-mal beendet (exit status 1)");
  EXPECT_TRUE(lines[1].starts_with("Update: ")) << lines[1];
  EXPECT_NE(lines[1].find(kFailedVersions), std::string::npos) << lines[1];
  EXPECT_EQ(run.notices.get(), std::vector<std::string>{kTakenBack});
  EXPECT_EQ(run.recorded(), Versions{});
  EXPECT_EQ(pickApp(state.agentDir, state.dataDir, versionsNotToStart(state)), run.app("1.0.1"));

  LauncherState& restarted = run.inst.state();
  EXPECT_EQ(pickApp(restarted.agentDir, restarted.dataDir, versionsNotToStart(restarted)), run.app("1.0.2"));
}

}  // namespace
