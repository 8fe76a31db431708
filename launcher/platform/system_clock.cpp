/*
 * Implements the clock on the standard steady and system clocks, with a pause that a stop request
 * cuts short through a wake event.
 */
#include "platform/system_clock.h"

#include "platform/wake_event.h"

namespace {

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  WallTime wallNow() const override { return std::chrono::system_clock::now(); }
  std::chrono::milliseconds asleep() const override { return timeAsleep(); }

  bool pauseFor(StopToken token, std::chrono::milliseconds duration) override {
    const TimePoint deadline = now() + duration;
    // Declared first, so that it outlives the registration whose wake raises it.
    WakeEvent stopped;
    StopWake wake(token, [&stopped] { stopped.raise(); });
    stopped.waitUntil(deadline);
    // Asks the token, not the wait's result: a stop that comes just as the deadline passes still
    // gives false.
    return !token.stopRequested();
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}
