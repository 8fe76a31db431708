#include "agent/hung_watch.h"

#include "core/launcher_log.h"

bool HungWatch::unanswered(std::uint64_t run, bool ready, bool answered, Clock::TimePoint now,
                           std::chrono::milliseconds asleep, std::chrono::milliseconds limit) {
  if (run != run_) {
    run_ = run;
    since_.reset();
  }
  if (!ready || answered) {
    since_.reset();
    return false;
  }
  if (!since_ || asleep - asleepSince_ >= kSleepNoticed) {
    since_ = now;
    asleepSince_ = asleep;
    return false;
  }
  if (now - *since_ < limit) return false;
  since_.reset();
  return true;
}

void watchForHang(LauncherState& state, HungWatch& watch, bool answered) {
  // The process is taken before the run's state, so that a run that ends meanwhile is never
  // mistaken for the next one's agent.
  const std::shared_ptr<RunningProcess> agent = state.agent.process();
  if (!agent) return;
  const std::uint64_t run = state.runs.current();
  if (!watch.unanswered(run, state.runs.lastReady(), answered, state.clock->now(), state.clock->asleep(),
                        state.fixed.hungLimit))
    return;
  logLine("Agent antwortet seit %v nicht, Neustart", state.fixed.hungLimit);
  notify(state, state.texts.at(Message::hung));
  state.agent.stop(agent);
}
