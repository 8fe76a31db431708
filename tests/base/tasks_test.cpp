// The task group: what stops one task, and what stops them all.
#include "base/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/system_clock.h"
#include "support/child_process.h"

using namespace std::chrono_literals;

namespace {

void untilStopped(StopToken token) { systemClock().pauseFor(token, std::chrono::hours(1)); }

}  // namespace

TEST(TaskGroup, ATaskStoppedAloneEndsWhileTheOthersRunOnUntilTheGroupStops) {
  std::atomic<int> ended{0};
  auto counted = [&](StopToken token) {
    untilStopped(token);
    ++ended;
  };
  TaskGroup group;
  StopSource first = group.start(counted);
  group.start(counted);
  first.requestStop();
  ASSERT_TRUE(eventually([&] { return ended == 1; }));
  group.stopAndJoin();
  EXPECT_EQ(ended, 2);

  // A stopping group starts nothing, and what it gives is stopped already.
  StopSource late = group.start(counted);
  EXPECT_TRUE(late.stopRequested());
  EXPECT_FALSE(late.requestStop());
  EXPECT_EQ(ended, 2);
}

// The patience of a stop: it ends with the last task's end, not at its own end, and leaves a task
// that does not end to the process.
TEST(TaskGroup, AStopWithPatienceEndsWithTheLastTaskOrGivesUpOnOneThatHangs) {
  {
    TaskGroup group;
    for (int i = 0; i < 3; ++i) group.start(untilStopped);
    EXPECT_TRUE(group.stopAndJoin(std::chrono::hours(1), systemClock())) << "an hour would hang the test";
  }
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  {
    TaskGroup group;
    group.start(untilStopped);
    group.start([released](StopToken) { released.wait(); });  // hears no stop
    EXPECT_FALSE(group.stopAndJoin(10ms, systemClock()));
    release.set_value();  // the group's end joins it
  }
}

// Quit comes from a task of the group (the menu's): its stop waits for the others, not for itself.
TEST(TaskGroup, ATaskThatStopsItsGroupWaitsForTheOthersOnly) {
  TaskGroup group;
  std::atomic<int> othersEnded{0};
  for (int i = 0; i < 2; ++i) {
    group.start([&othersEnded](StopToken token) {
      untilStopped(token);
      ++othersEnded;
    });
  }
  std::promise<bool> joinedAll;
  std::future<bool> joined = joinedAll.get_future();
  group.start(
      [&](StopToken) { joinedAll.set_value(group.stopAndJoin(std::chrono::hours(1), systemClock())); });
  ASSERT_EQ(joined.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(joined.get());
  EXPECT_EQ(othersEnded, 2);
}
