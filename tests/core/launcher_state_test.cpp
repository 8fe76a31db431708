#include "core/launcher_state.h"

#include <gtest/gtest.h>

#include <thread>

TEST(SetStatus, DoesNothingBeforeTheMenuExistsAndKeepsNothingForLater) {
  LauncherState state;
  setStatus(state, "Agent läuft");
  std::vector<std::string> shown;
  state.status.bind([&](const std::string& text) { shown.push_back(text); });
  EXPECT_TRUE(shown.empty());
  setStatus(state, "Agent neu gestartet");
  EXPECT_EQ(shown, std::vector<std::string>{"Agent neu gestartet"});
}

TEST(SetStatus, ConcurrentCallsEachRetitleWhole) {
  LauncherState state;
  std::string title;
  int inside = 0;
  int overlaps = 0;
  state.status.bind([&](const std::string& text) {
    if (++inside > 1) ++overlaps;
    title = text;
    std::this_thread::yield();
    --inside;
  });
  std::vector<std::thread> tasks;
  for (int t = 0; t < 4; ++t)
    tasks.emplace_back([&state, t] {
      for (int i = 0; i < 500; ++i) setStatus(state, "Text " + std::to_string(t));
    });
  for (auto& task : tasks) task.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(title.rfind("Text ", 0), 0u);
}

// The agent's run as the slot holds it: a kill is counted.
class KilledCount final : public RunningProcess {
 public:
  long pid() const override { return 0; }
  Result<void> wait() override { return {}; }
  void kill() override { ++kills; }
  int kills = 0;
};

// A restart asked for while the run's agent was being started (after its folder was claimed,
// before the agent was attached) ends that agent at once: its end is the restart, and the next
// claim picks anew. Quit does the same.
TEST(AgentSlot, AnAgentAttachedAfterARestartOrQuitWasAskedForIsKilledAtOnce) {
  const struct {
    const char* name;
    void (AgentSlot::*meanwhile)();
    int kills;
    bool restartTaken;
  } cases[] = {
      {"nothing asked", nullptr, 0, false},
      {"a restart asked", &AgentSlot::restart, 1, true},
      {"quit", &AgentSlot::quit, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentSlot slot;
    ASSERT_EQ(slot.claimRun("app-1.0.1"), RunClaim::granted);
    if (c.meanwhile) (slot.*c.meanwhile)();
    auto agent = std::make_shared<KilledCount>();
    slot.attach(agent);
    EXPECT_EQ(agent->kills, c.kills);
    slot.release();
    EXPECT_EQ(slot.takeRestart(), c.restartTaken);
  }
}
