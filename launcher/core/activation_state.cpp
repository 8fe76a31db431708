/*
 * Tracks one update from waiting, through probation, to its verdict. setPending fills the pending
 * slot, activatePending moves it into the probation slot once that is free, and conclude, or a
 * failure followed by takenBack, frees it again. Each public method holds the one mutex
 * throughout, so its test and its change are a single step for other threads.
 */
#include "core/activation_state.h"

#include <utility>

bool ActivationState::setPending(const std::string& version, Clock::TimePoint now) {
  std::lock_guard lock(mu_);
  if (pending_ == version) return false;
  // A replacement keeps the old start: 1.1 set at 10:00 and replaced by 1.2 at 11:00 still counts
  // from 10:00.
  if (pending_.empty()) pendingSince_ = now;
  pending_ = version;
  return true;
}

std::string ActivationState::pending() const {
  std::lock_guard lock(mu_);
  return pending_;
}

Clock::TimePoint ActivationState::pendingSince() const {
  std::lock_guard lock(mu_);
  return pendingSince_;
}

std::string ActivationState::newest() const {
  std::lock_guard lock(mu_);
  return pending_.empty() ? probation_ : pending_;
}

bool ActivationState::claimWaiter() {
  std::lock_guard lock(mu_);
  // Setting the flag while reading its old value lets just one of several simultaneous callers get
  // true.
  return !std::exchange(waiting_, true);
}

bool ActivationState::keepWaiting() {
  std::lock_guard lock(mu_);
  // The flag is cleared under the same lock that finds nothing pending, so a version set
  // afterwards can claim a new waiter.
  waiting_ = !pending_.empty();
  return waiting_;
}

std::string ActivationState::activatePending() {
  std::lock_guard lock(mu_);
  if (pending_.empty() || !probation_.empty()) return "";
  probation_ = std::exchange(pending_, "");
  ready_ = false;
  failing_ = false;
  ends_ = 0;
  return probation_;
}

bool ActivationState::resume(const std::string& version) {
  std::lock_guard lock(mu_);
  if (!probation_.empty()) return false;
  probation_ = version;
  ready_ = false;
  failing_ = false;
  ends_ = 0;
  return true;
}

std::string ActivationState::onProbation() const {
  std::lock_guard lock(mu_);
  return probation_;
}

void ActivationState::markReady(const std::string& version) {
  std::lock_guard lock(mu_);
  if (!version.empty() && version == probation_) ready_ = true;
}

int ActivationState::countEnd(const std::string& version) {
  std::lock_guard lock(mu_);
  if (version.empty() || version != probation_ || failing_) return 0;
  return ++ends_;
}

ActivationState::Verdict ActivationState::conclude(const std::string& version) {
  std::lock_guard lock(mu_);
  if (version.empty() || version != probation_ || failing_) return Verdict::none;
  // A failed version keeps the probation slot until takenBack, whereas a passed one frees it at
  // once.
  if (!ready_) return failLocked(version) ? Verdict::failed : Verdict::none;
  probation_.clear();
  return Verdict::passed;
}

bool ActivationState::fail(const std::string& version) {
  std::lock_guard lock(mu_);
  return failLocked(version);
}

bool ActivationState::failUnready(const std::string& version) {
  std::lock_guard lock(mu_);
  return !ready_ && failLocked(version);
}

void ActivationState::takenBack(const std::string& version) {
  std::lock_guard lock(mu_);
  if (!failing_ || version != probation_) return;
  probation_.clear();
  failing_ = false;
}

// The caller must hold mu_, which is not recursive. Since failing_ blocks a second decision, only
// one caller gets true for a failure.
bool ActivationState::failLocked(const std::string& version) {
  if (version.empty() || version != probation_ || failing_) return false;
  failing_ = true;
  failed_.insert(version);
  return true;
}

std::set<std::string> ActivationState::failed() const {
  std::lock_guard lock(mu_);
  return failed_;
}
