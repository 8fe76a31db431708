#pragma once

#include <chrono>
#include <memory>

// A signal that one thread raises once and another waits for, up to a deadline on the monotonic
// clock, which no change of the wall clock moves. On Windows it is the system's condition
// variable, waited on with relative time-outs that are worked out afresh from the steady clock
// after each wake-up (the C++ library there would turn the deadline into one on the wall clock);
// elsewhere a condition variable that waits on the monotonic clock.
class WakeEvent {
 public:
  WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;
  ~WakeEvent();

  // Raises the signal and wakes its waiter; it stays raised.
  void raise();
  // Waits until the signal is raised or the deadline passes; true when it was raised. A deadline
  // of time_point::max() waits for the signal alone.
  bool waitUntil(std::chrono::steady_clock::time_point deadline);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
