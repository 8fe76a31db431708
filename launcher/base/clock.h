#pragma once

#include <chrono>

#include "base/stop.h"

// Time as the launcher's tasks see it: the monotonic clock, and the one wait through which every
// pause and poll goes. The launcher uses the system's; a test drives one of its own, so that a
// behaviour made of counts and pauses never depends on how fast the machine is.
class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using WallTime = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // The calendar time, which survives the launcher's end and may jump: for what is recorded on the
  // disk, never for a pause.
  virtual WallTime wallNow() const = 0;
  // How long the PC has slept in all so far, as far as the system tells; it grows only across a
  // sleep, so that a wait can tell whether the PC slept meanwhile.
  virtual std::chrono::milliseconds asleep() const = 0;
  // Waits for duration, or until a stop is requested: only a stop ends the wait early, and it
  // wakes the wait at once. True when the whole duration passed.
  virtual bool pauseFor(StopToken token, std::chrono::milliseconds duration) = 0;
};

// Less time asleep than this is the system's clocks drifting apart, not a sleep of the PC.
inline constexpr std::chrono::seconds kSleepNoticed{5};
