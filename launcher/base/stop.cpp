/*
 * Carries one stop from its source to the waits registered for it. Sources, tokens and wakes share
 * one StopState, whose mutex orders registration, removal and request. The flag is atomic because
 * stopRequested reads it without that mutex.
 */
#include "base/stop.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace stop_detail {

// The wakes run under the mutex: a StopWake that ends meanwhile waits for it, and so never goes
// while its wake runs.
struct StopState {
  std::mutex mu;
  std::atomic<bool> requested{false};
  std::vector<StopWake*> wakes;

  bool request() {
    std::lock_guard lock(mu);
    if (requested.load()) return false;
    requested.store(true);
    for (StopWake* wake : wakes) wake->wake_();
    wakes.clear();
    return true;
  }

  void add(StopWake* wake) {
    std::lock_guard lock(mu);
    // A request made before this registration has already gone through the list, so the wake runs
    // here or not at all.
    if (requested.load()) {
      wake->wake_();
      return;
    }
    wakes.push_back(wake);
  }

  void remove(StopWake* wake) {
    std::lock_guard lock(mu);
    // Finds nothing when the request has cleared the list or add ran the wake without storing it.
    std::erase(wakes, wake);
  }
};

}  // namespace stop_detail

bool StopToken::stopRequested() const { return state_ && state_->requested.load(); }

StopSource::StopSource() : state_(std::make_shared<stop_detail::StopState>()) {}

StopSource StopSource::stopped() {
  StopSource source;
  source.requestStop();
  return source;
}

bool StopSource::requestStop() const { return state_->request(); }

bool StopSource::stopRequested() const { return state_->requested.load(); }

StopWake::StopWake(const StopToken& token, std::function<void()> wake)
    : state_(token.state_), wake_(std::move(wake)) {
  if (state_) state_->add(this);
}

StopWake::~StopWake() {
  if (state_) state_->remove(this);
}
