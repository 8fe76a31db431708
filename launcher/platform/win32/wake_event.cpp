#include "platform/wake_event.h"

#include "platform/win32/windows_api.h"

namespace {

// The longest single sleep: INFINITE is a value of its own.
constexpr DWORD kLongestSleep = INFINITE - 1;

// Milliseconds until the deadline, rounded up so that a wake-up never comes before it.
DWORD sleepUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms >= static_cast<long long>(kLongestSleep) ? kLongestSleep : static_cast<DWORD>(ms);
}

}  // namespace

// SRW lock and condition variable need no handle, so a WakeEvent cannot fail to be made.
struct WakeEvent::Impl {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE raised = CONDITION_VARIABLE_INIT;
  bool up = false;
};

WakeEvent::WakeEvent() : impl_(std::make_unique<Impl>()) {}

WakeEvent::~WakeEvent() = default;

void WakeEvent::raise() {
  AcquireSRWLockExclusive(&impl_->lock);
  impl_->up = true;
  // Woken under the lock: a waiter that sees the signal may let the object go at once.
  WakeAllConditionVariable(&impl_->raised);
  ReleaseSRWLockExclusive(&impl_->lock);
}

bool WakeEvent::waitUntil(std::chrono::steady_clock::time_point deadline) {
  const bool forever = deadline == std::chrono::steady_clock::time_point::max();
  AcquireSRWLockExclusive(&impl_->lock);
  while (!impl_->up) {
    const DWORD sleep = forever ? INFINITE : sleepUntil(deadline);
    if (sleep == 0) break;
    // A time-out, a wake-up or none at all: the loop looks at the signal and the clock again.
    SleepConditionVariableSRW(&impl_->raised, &impl_->lock, sleep, 0);
  }
  const bool up = impl_->up;
  ReleaseSRWLockExclusive(&impl_->lock);
  return up;
}
