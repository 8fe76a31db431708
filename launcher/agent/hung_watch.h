#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "core/launcher_state.h"
#include "platform/process.h"

// Finds an agent that lives but no longer answers (a blocked event loop, a driver call that never
// returns) from the keep-awake monitor's health probes: once a run has been ready, a streak of
// probes without an answer of status 200 that lasts hungLimit ends the run as a crash would end
// it. An answer that comes late but within the probe's time is an answer. A sleep of the PC
// starts the streak anew, so that an agent still waking up is given the whole limit.
class HungWatch {
 public:
  // What one probe found. run is the run in progress (its number), ready whether it has been
  // ready, answered whether the probe got status 200. True once the run's streak of unanswered
  // probes has lasted limit; the streak then starts anew.
  bool unanswered(std::uint64_t run, bool ready, bool answered, Clock::TimePoint now,
                  std::chrono::milliseconds asleep, std::chrono::milliseconds limit);

 private:
  std::uint64_t run_ = 0;
  std::optional<Clock::TimePoint> since_;
  std::chrono::milliseconds asleepSince_{0};
};

// After each probe of the keep-awake monitor: when the agent of the run in progress has gone
// unanswered for hungLimit while its process lives, logs "Agent antwortet seit <limit> nicht,
// Neustart", tells the user and kills the agent's tree. The supervisor restarts it after its usual
// pause, and the end counts as abnormal for a version on probation.
void watchForHang(LauncherState& state, HungWatch& watch, bool answered);
