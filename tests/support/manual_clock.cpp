/*
 * Keeps a steady time and a wall time that move only when a test or a pause moves them, so code
 * that waits runs without real delay. The methods take mu_, so a test can drive the clock while
 * other threads read it.
 */
#include "support/manual_clock.h"

Clock::TimePoint ManualClock::now() const {
  std::lock_guard lock(mu_);
  return now_;
}

Clock::WallTime ManualClock::wallNow() const {
  std::lock_guard lock(mu_);
  return wall_;
}

std::chrono::milliseconds ManualClock::asleep() const {
  std::lock_guard lock(mu_);
  return asleep_;
}

void ManualClock::jumpWall(std::chrono::milliseconds offset) {
  std::lock_guard lock(mu_);
  wall_ += offset;
}

// Leaves now_ alone: the wall time moves on during a sleep, the steady time does not.
void ManualClock::sleep(std::chrono::milliseconds duration) {
  std::lock_guard lock(mu_);
  wall_ += duration;
  asleep_ += duration;
}

bool ManualClock::pauseFor(StopToken token, std::chrono::milliseconds duration) {
  std::function<void(std::size_t)> action;
  std::size_t index = 0;
  {
    std::lock_guard lock(mu_);
    // A refused pause is neither recorded nor moves the time.
    if (token.stopRequested() || pausesLeft_ == 0) return false;
    --pausesLeft_;
    index = pauses_.size();
    pauses_.push_back(duration);
    action = duringPause_;
  }
  // Runs without the lock so that the action can call this clock's own methods, such as jumpWall.
  // It gets the pause's position in pauses(), counted from 0.
  if (action) action(index);
  std::lock_guard lock(mu_);
  now_ += duration;
  wall_ += duration;
  // Asked again because the action may have requested the stop; the time has moved on even then.
  return !token.stopRequested();
}

void ManualClock::advance(std::chrono::milliseconds duration) {
  std::lock_guard lock(mu_);
  now_ += duration;
  wall_ += duration;
}

void ManualClock::duringPause(std::function<void(std::size_t pause)> action) {
  std::lock_guard lock(mu_);
  duringPause_ = std::move(action);
}

std::vector<std::chrono::milliseconds> ManualClock::pauses() const {
  std::lock_guard lock(mu_);
  return pauses_;
}
