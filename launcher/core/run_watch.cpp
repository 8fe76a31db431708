/*
 * Counts runs that end unready, under one mutex; started must open each run, as its number lets
 * ready discard late answers.
 */
#include "core/run_watch.h"

#include <utility>

std::uint64_t RunWatch::started() {
  std::lock_guard lock(mu_);
  runReady_ = false;
  return ++run_;
}

std::uint64_t RunWatch::current() {
  std::lock_guard lock(mu_);
  return run_;
}

bool RunWatch::ready(std::uint64_t run) {
  std::lock_guard lock(mu_);
  if (run != run_) return false;
  runReady_ = true;
  unreadyEnds_ = 0;
  return std::exchange(told_, false);
}

bool RunWatch::ended() {
  std::lock_guard lock(mu_);
  if (runReady_) return false;
  // Equality, not >=: a fourth unready end in a row returns false.
  if (++unreadyEnds_ != kStreak) return false;
  told_ = true;
  return true;
}

bool RunWatch::lastReady() {
  std::lock_guard lock(mu_);
  return runReady_;
}
