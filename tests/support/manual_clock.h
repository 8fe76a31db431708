#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

#include "base/clock.h"

// A clock that a test drives, so that counts and pauses never depend on the machine's speed.
// Every pause passes at once, is recorded, and moves the time on by its length. After a set
// number of pauses it answers as a stop does, so that a task that loops on its pauses ends.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::size_t pausesBeforeStop = std::numeric_limits<std::size_t>::max())
      : pausesLeft_(pausesBeforeStop) {}

  TimePoint now() const override;
  // The calendar time: it moves with every pause and advance, and jumps when a test says so.
  WallTime wallNow() const override;
  std::chrono::milliseconds asleep() const override;
  bool pauseFor(StopToken token, std::chrono::milliseconds duration) override;

  // Time that passes outside a pause: a run of the agent, say.
  void advance(std::chrono::milliseconds duration);
  // The calendar time jumps by offset (either way); the monotonic time does not move.
  void jumpWall(std::chrono::milliseconds offset);
  // The PC sleeps for duration: the calendar time and the time asleep move on, the monotonic
  // time (which stands still while the PC sleeps) does not.
  void sleep(std::chrono::milliseconds duration);
  // Called at the start of each pause, with its number from 0, before the pause passes: what a
  // test does there happens during the pause.
  void duringPause(std::function<void(std::size_t pause)> action);

  std::vector<std::chrono::milliseconds> pauses() const;

 private:
  mutable std::mutex mu_;
  TimePoint now_{};
  // A calendar time of this century, so that times in records read as such.
  WallTime wall_{std::chrono::seconds(1'798'000'000)};
  std::chrono::milliseconds asleep_{0};
  std::vector<std::chrono::milliseconds> pauses_;
  std::size_t pausesLeft_;
  std::function<void(std::size_t)> duringPause_;
};
