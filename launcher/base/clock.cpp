#include "base/clock.h"

#include <condition_variable>
#include <mutex>

namespace {

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  bool pauseFor(std::stop_token token, std::chrono::milliseconds duration) override {
    return ::pauseFor(token, duration);
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

bool pauseFor(std::stop_token token, std::chrono::milliseconds duration) {
  // Nothing ever notifies this variable: the wait ends at its deadline or at a stop, which
  // condition_variable_any hears through the token.
  std::mutex mu;
  std::condition_variable_any never;
  std::unique_lock lock(mu);
  never.wait_for(lock, token, duration, [] { return false; });
  return !token.stop_requested();
}
