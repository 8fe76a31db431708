/*
 * A flag that stays up once raised: raise() sets it under the mutex and wakes all waiters, and
 * waitUntil() gives true from then on, or false if the deadline passes first.
 */
#include "platform/wake_event.h"

#include <condition_variable>
#include <mutex>

// With glibc the library waits on a steady-clock deadline with pthread_cond_clockwait on
// CLOCK_MONOTONIC.
struct WakeEvent::Impl {
  std::mutex mu;
  std::condition_variable raised;
  bool up = false;
};

WakeEvent::WakeEvent() : impl_(std::make_unique<Impl>()) {}

WakeEvent::~WakeEvent() = default;

void WakeEvent::raise() {
  std::lock_guard lock(impl_->mu);
  impl_->up = true;
  impl_->raised.notify_all();
}

bool WakeEvent::waitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(impl_->mu);
  // The largest time point means no deadline, so this branch returns only once raised.
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    impl_->raised.wait(lock, [this] { return impl_->up; });
    return true;
  }
  return impl_->raised.wait_until(lock, deadline, [this] { return impl_->up; });
}
