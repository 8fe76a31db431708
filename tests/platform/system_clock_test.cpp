// The system's interruptible pause and the signal under it, on the monotonic clock.
#include "platform/system_clock.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/wake_event.h"

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

TEST(WakeEvent, EndsRaisedOrAtItsDeadlineNeverBefore) {
  {
    WakeEvent event;
    const auto start = Steady::now();
    EXPECT_FALSE(event.waitUntil(start + 30ms));
    // Only the lower bound is checked, since a loaded machine may wake the thread late.
    EXPECT_GE(Steady::now() - start, 30ms);
    EXPECT_FALSE(event.waitUntil(start)) << "a deadline passed already";
  }
  {
    WakeEvent event;
    event.raise();
    EXPECT_TRUE(event.waitUntil(Steady::now() + 1h)) << "raised before the wait";
    // The earlier wait did not use up the raise, and the largest possible deadline must work too.
    EXPECT_TRUE(event.waitUntil(Steady::time_point::max())) << "and it stays raised";
  }
  {
    WakeEvent event;
    std::thread raiser([&event] { event.raise(); });
    EXPECT_TRUE(event.waitUntil(Steady::time_point::max())) << "raised by another thread";
    // The thread holds a reference to the event, so it has to finish before the event's scope
    // ends.
    raiser.join();
  }
}

TEST(SystemClock, APauseLastsItsDurationUnlessAStopWakesIt) {
  Clock& clock = systemClock();
  const auto start = Steady::now();
  EXPECT_TRUE(clock.pauseFor({}, 30ms));
  EXPECT_GE(Steady::now() - start, 30ms);

  StopSource stopped;
  stopped.requestStop();
  EXPECT_FALSE(clock.pauseFor(stopped.token(), 1h)) << "stopped before the pause";

  // An hour's pause, stopped from another thread: only the wake ends it in the test's time.
  StopSource stop;
  auto paused = std::async(std::launch::async, [&] { return clock.pauseFor(stop.token(), 1h); });
  // Gives the other thread time to enter its pause. Should it be slower, the stop is already
  // requested when the pause begins, and the result is still false.
  std::this_thread::sleep_for(20ms);
  stop.requestStop();
  ASSERT_EQ(paused.wait_for(60s), std::future_status::ready);
  EXPECT_FALSE(paused.get());
}
