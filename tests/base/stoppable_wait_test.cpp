#include "base/stoppable_wait.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/clock.h"
#include "base/tasks.h"

using namespace std::chrono_literals;

namespace {

struct Waited {
  std::mutex mu;
  std::condition_variable cv;
  bool ready = false;

  bool wait(std::stop_token token, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mu);
    return waitStoppable(cv, lock, token, deadline, [this] { return ready; });
  }
};

TEST(StoppableWait, EndsWhenReadyStoppedOrPastItsDeadline) {
  const auto never = std::chrono::steady_clock::time_point::max();
  {
    Waited w;
    w.ready = true;
    EXPECT_TRUE(w.wait({}, never)) << "ready before the wait";
  }
  {
    Waited w;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(w.wait(stop.get_token(), never)) << "stopped before the wait";
  }
  {
    Waited w;
    EXPECT_FALSE(w.wait({}, std::chrono::steady_clock::now() + 1ms)) << "past the deadline";
  }
  {
    Waited w;
    std::jthread readier([&w] {
      std::lock_guard lock(w.mu);
      w.ready = true;
      w.cv.notify_all();
    });
    EXPECT_TRUE(w.wait({}, never)) << "made ready by another thread";
  }
  {
    Waited w;
    std::stop_source stop;
    std::jthread stopper([&stop] { stop.request_stop(); });
    EXPECT_FALSE(w.wait(stop.get_token(), never)) << "stopped by another thread";
  }
}

// Tasks whose short pauses end just as the group stops them, many times over: the moment at
// which the Windows build's C++ library could lose a wake-up, had the pause heard of the stop
// through a stop_callback, and hang the test.
TEST(StoppableWait, APauseEndingAsItsStopArrivesNeverHangs) {
  for (int round = 0; round < 200; ++round) {
    TaskGroup tasks;
    for (int i = 0; i < 4; ++i) {
      tasks.start([i](std::stop_token token) {
        while (pauseFor(token, std::chrono::milliseconds(i))) {
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::microseconds(round * 10));
    tasks.stopAndJoin();
  }
}

}  // namespace
