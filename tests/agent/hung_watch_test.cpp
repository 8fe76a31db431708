// The watch for an agent that lives but no longer answers: its rule over a scripted series of
// probes, and the keep-awake monitor ending a real fake agent's tree with it.
#include "agent/hung_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "agent/keep_awake.h"
#include "agent/runner.h"
#include "platform/loopback_connection.h"
#include "support/agent_installation.h"
#include "support/child_process.h"
#include "support/manual_clock.h"
#include "support/recorded_texts.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kLimit = 5min;

// One probe: the run it found, whether that run had been ready and answered, how long after the
// probe before it came and how long the PC slept meanwhile, and whether the watch says hung.
struct Probe {
  std::uint64_t run;
  bool ready;
  bool answered;
  std::chrono::milliseconds after;
  bool hung;
  std::chrono::milliseconds slept = 0ms;
};

}  // namespace

TEST(HungWatch, AReadyRunUnansweredForTheLimitIsHung) {
  const struct {
    const char* name;
    std::vector<Probe> probes;
  } cases[] = {
      {"unanswered from the first probe: hung once the limit has passed since it",
       {{1, true, false, 0s, false}, {1, true, false, 4min, false}, {1, true, false, 1min, true}}},
      {"the streak starts anew after being told, and after any answer",
       {{1, true, false, 0s, false},
        {1, true, false, 5min, true},
        {1, true, false, 1min, false},
        {1, true, true, 4min, false},
        {1, true, false, 1min, false},
        {1, true, false, 4min, false},
        {1, true, false, 1min, true}}},
      {"a run that was never ready is the readiness probe's to judge",
       {{1, false, false, 0s, false}, {1, false, false, 10min, false}}},
      {"becoming ready starts the count",
       {{1, false, false, 0s, false}, {1, true, false, 10min, false}, {1, true, false, 5min, true}}},
      {"another run starts anew",
       {{1, true, false, 0s, false}, {2, true, false, 5min, false}, {2, true, false, 4min, false}}},
      {"a sleep of the PC starts anew: the agent gets the whole limit after the wake",
       {{1, true, false, 0s, false},
        {1, true, false, 5min, false, 8h},
        {1, true, false, 4min, false},
        {1, true, false, 1min, true}}},
      {"a drift of the clocks is no sleep", {{1, true, false, 0s, false}, {1, true, false, 5min, true, 4s}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HungWatch watch;
    Clock::TimePoint now{};
    std::chrono::milliseconds asleep = 0ms;
    for (std::size_t i = 0; i < c.probes.size(); ++i) {
      const Probe& p = c.probes[i];
      now += p.after;
      asleep += p.slept;
      EXPECT_EQ(watch.unanswered(p.run, p.ready, p.answered, now, asleep, kLimit), p.hung) << "probe " << i;
    }
  }
}

TEST(HungWatch, TheMonitorEndsTheTreeOfAReadyAgentThatStoppedAnsweringOnly) {
  const struct {
    const char* name;
    const char* behaviour;  // of the fake agent, which also starts a child
    bool ready;
    bool ended;
  } cases[] = {
      {"ready, then takes requests but never answers", "health=200\nhealth_hang=1\n", true, true},
      {"ready, then answers 503", "health=503\n", true, true},
      {"ready and answering", "health=200\n", true, false},
      {"never ready", "health=200\nhealth_hang=1\n", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentInstallation inst;
    LauncherState& state = inst.state();
    state.fixed.probeCount = 0;  // readiness is set by the test
    // Long enough that a healthy agent on a loaded machine answers in time.
    state.fixed.awakeProbeTimeout = 500ms;
    ManualClock clock(10);  // ten minutes of probes, one a minute
    state.clock = &clock;
    RecordedTexts notices(state.notices);
    inst.behave(std::string(c.behaviour) + "child=1\n");

    const std::uint64_t run = state.runs.started();
    std::optional<Result<void>> result;
    std::thread agent([&] { result = runAgent(state, pathText(inst.baseApp()), false); });
    ASSERT_TRUE(
        eventually([&] { return state.agent.running() && fs::exists(inst.baseApp() / "child.pid"); }));
    const long child = std::stol(readFileText(inst.baseApp() / "child.pid"));
    // The agent takes connections before it counts as ready: its server starts after its child.
    ASSERT_TRUE(eventually([&] {
      return connectLoopback(state.fixed.port, std::chrono::steady_clock::now() + 500ms).has_value();
    }));
    if (c.ready) {
      ASSERT_FALSE(state.runs.ready(run));
    }
    keepAwake(state, {}, [](bool) -> Result<void> { return {}; });

    const std::string line = "Agent antwortet seit 5m0s nicht, Neustart";
    if (c.ended) {
      agent.join();
      ASSERT_TRUE(result.has_value());
      EXPECT_FALSE(*result) << "the end is abnormal";
      EXPECT_TRUE(eventually([&] { return !processAlive(child); })) << "the whole tree ends";
      EXPECT_EQ(std::ranges::count(logMessages(inst.launcherLog()), line), 1);
      EXPECT_EQ(notices.get(), std::vector<std::string>{state.texts.at(Message::hung)});
    } else {
      EXPECT_TRUE(state.agent.running());
      EXPECT_TRUE(processAlive(child));
      EXPECT_EQ(std::ranges::count(logMessages(inst.launcherLog()), line), 0);
      EXPECT_EQ(notices.get(), std::vector<std::string>{});
      stopAgent(state);
      agent.join();
    }
  }
}
