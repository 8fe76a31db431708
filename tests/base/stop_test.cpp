// The stop of a task and the waits it wakes.
#include "base/stop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/tasks.h"
#include "platform/system_clock.h"

using namespace std::chrono_literals;

TEST(Stop, IsRequestedOnceAndWakesEachRegisteredWaitOnce) {
  StopSource source;
  StopToken token = source.token();
  int woken = 0;
  int late = 0;
  {
    StopWake a(token, [&woken] { ++woken; });
    StopWake b(token, [&woken] { ++woken; });
    EXPECT_FALSE(token.stopRequested());
    EXPECT_TRUE(source.requestStop());
    EXPECT_EQ(woken, 2) << "both woken before the request returns";
    EXPECT_FALSE(source.requestStop()) << "a second request is no request";
    EXPECT_EQ(woken, 2);
    StopWake afterwards(token, [&late] { ++late; });
    EXPECT_EQ(late, 1) << "a wait registered after the stop is woken at once";
  }
  EXPECT_TRUE(token.stopRequested());
  EXPECT_TRUE(StopSource::stopped().stopRequested());
}

TEST(Stop, AWaitThatEndedIsNotWokenAndATokenOfNoSourceNeverStops) {
  StopSource source;
  int woken = 0;
  {
    StopWake gone(source.token(), [&woken] { ++woken; });
  }
  source.requestStop();
  EXPECT_EQ(woken, 0);

  StopToken none;
  StopWake never(none, [&woken] { ++woken; });
  EXPECT_FALSE(none.stopRequested());
  EXPECT_EQ(woken, 0);
}

// What a wake reaches may go as soon as its registration has ended: the end waits for a wake
// that runs on another thread at that moment.
TEST(Stop, TheEndOfARegistrationWaitsForItsWakeInProgress) {
  StopSource source;
  std::promise<void> inWake;
  std::promise<void> mayLeave;
  std::atomic<bool> wakeReturned{false};
  auto registration = std::make_unique<StopWake>(source.token(), [&] {
    inWake.set_value();
    mayLeave.get_future().wait();
    wakeReturned = true;
  });
  std::thread stopper([&] { source.requestStop(); });
  inWake.get_future().wait();
  std::atomic<bool> wakeReturnedAtEnd{false};
  std::thread ender([&] {
    registration.reset();
    wakeReturnedAtEnd = wakeReturned.load();
  });
  // Long enough for an end that does not wait to come first; a slow machine only hides that.
  std::this_thread::sleep_for(50ms);
  mayLeave.set_value();
  stopper.join();
  ender.join();
  EXPECT_TRUE(wakeReturnedAtEnd);
}

// Tasks whose short pauses end just as the group stops them, many times over: the moment at
// which a registration ends as its wake runs, which must neither hang nor lose the wake.
TEST(Stop, APauseEndingAsItsStopArrivesNeverHangs) {
  for (int round = 0; round < 200; ++round) {
    TaskGroup tasks;
    for (int i = 0; i < 4; ++i) {
      tasks.start([i](StopToken token) {
        while (systemClock().pauseFor(token, std::chrono::milliseconds(i))) {
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::microseconds(round * 10));
    tasks.stopAndJoin();
  }
}
