#pragma once

#include <cstdint>
#include <mutex>

// What the launcher learns of the agent's runs, for telling the user when the agent keeps ending
// without ever becoming ready, and when it is ready again: the run in progress, whether it became
// ready, and how many runs in a row ended without becoming ready.
class RunWatch {
 public:
  // A run starts; gives its number, which its readiness probe passes to ready.
  std::uint64_t started();
  // The number of the run in progress, or of the last one.
  std::uint64_t current();
  // The run's agent answered its readiness probe. True when this ends a streak of unready ends
  // that the user was told of: the user is told once that the agent is ready again. An answer of
  // a run that is no longer in progress counts for nothing.
  [[nodiscard]] bool ready(std::uint64_t run);
  // The run in progress ended. True exactly when it is the third end in a row of a run that never
  // became ready: the user is told once per such streak.
  [[nodiscard]] bool ended();
  // Whether the run in progress, or the last one, became ready.
  bool lastReady();

  static constexpr int kStreak = 3;

 private:
  std::mutex mu_;
  std::uint64_t run_ = 0;
  bool runReady_ = false;
  int unreadyEnds_ = 0;
  bool told_ = false;
};
