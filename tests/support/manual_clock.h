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
  bool pauseFor(std::stop_token token, std::chrono::milliseconds duration) override;

  // Time that passes outside a pause: a run of the agent, say.
  void advance(std::chrono::milliseconds duration);
  // Called at the start of each pause, with its number from 0, before the pause passes: what a
  // test does there happens during the pause.
  void duringPause(std::function<void(std::size_t pause)> action);

  std::vector<std::chrono::milliseconds> pauses() const;

 private:
  mutable std::mutex mu_;
  TimePoint now_{};
  std::vector<std::chrono::milliseconds> pauses_;
  std::size_t pausesLeft_;
  std::function<void(std::size_t)> duringPause_;
};
