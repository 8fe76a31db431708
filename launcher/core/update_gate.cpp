#include "core/update_gate.h"

Result<CheckOutcome> UpdateGate::joinOrRun(const std::function<Result<CheckOutcome>()>& check) {
  std::unique_lock lock(mu_);
  if (running_) {
    const std::uint64_t joined = finished_;
    ++joined_;
    // Untimed: the running check ends within its own deadlines, and sooner once stopped.
    ended_.wait(lock, [&] { return finished_ != joined; });
    --joined_;
    return *last_;
  }
  running_ = true;
  lock.unlock();
  Result<CheckOutcome> outcome = check();
  lock.lock();
  last_ = outcome;
  running_ = false;
  ++finished_;
  ended_.notify_all();
  return outcome;
}

int UpdateGate::joined() {
  std::lock_guard lock(mu_);
  return joined_;
}
