#include "base/clock.h"

#include <condition_variable>
#include <mutex>

#include "base/stoppable_wait.h"

bool pauseFor(std::stop_token token, std::chrono::milliseconds duration) {
  // Nothing ever notifies this variable: the wait ends at its deadline or at a stop.
  std::mutex mu;
  std::condition_variable never;
  std::unique_lock lock(mu);
  waitStoppable(never, lock, token, std::chrono::steady_clock::now() + duration, [] { return false; });
  return !token.stop_requested();
}
