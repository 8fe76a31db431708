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
