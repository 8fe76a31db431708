// The task group: what stops one task, and what stops them all.
#include "base/tasks.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/clock.h"
#include "support/child_process.h"

TEST(TaskGroup, ATaskStoppedAloneEndsWhileTheOthersRunOnUntilTheGroupStops) {
  std::atomic<int> ended{0};
  auto untilStopped = [&](std::stop_token token) {
    pauseFor(token, std::chrono::hours(1));
    ++ended;
  };
  TaskGroup group;
  std::stop_source first = group.start(untilStopped);
  group.start(untilStopped);
  first.request_stop();
  ASSERT_TRUE(eventually([&] { return ended == 1; }));
  group.stopAndJoin();
  EXPECT_EQ(ended, 2);

  // A stopping group starts nothing, and what it gives stops nothing.
  std::stop_source late = group.start(untilStopped);
  EXPECT_FALSE(late.request_stop());
  EXPECT_EQ(ended, 2);
}
