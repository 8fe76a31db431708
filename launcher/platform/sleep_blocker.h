#pragma once

#include <memory>

#include "base/error.h"

// Holds the system's sleep off while print jobs run. Windows keeps the request per thread, so
// one object makes every request, always from the same thread; on Linux it holds a logind sleep
// inhibitor, released at the latest when the object goes.
class SleepBlocker {
 public:
  SleepBlocker();
  SleepBlocker(const SleepBlocker&) = delete;
  SleepBlocker& operator=(const SleepBlocker&) = delete;
  ~SleepBlocker();

  // Asks the system to stay awake (true) or lets it sleep again (false). A failure leaves the
  // system as it was; letting it sleep when nothing is held succeeds.
  [[nodiscard]] Result<void> keepAwake(bool awake);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
