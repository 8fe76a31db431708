#include "platform/system_clock.h"

namespace {

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  WallTime wallNow() const override { return std::chrono::system_clock::now(); }
  std::chrono::milliseconds asleep() const override { return timeAsleep(); }
  bool pauseFor(std::stop_token token, std::chrono::milliseconds duration) override {
    return ::pauseFor(token, duration);
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}
