#pragma once

#include <mutex>
#include <utility>

// Update checks run one at a time: a periodic check and any number of manual ones run one after
// the other, and never share an installation's temporary files.
class UpdateGate {
 public:
  // Runs check once no other check runs; gives what it gives. The check's network and file work
  // happens under the gate's lock: that exclusion is the gate's whole purpose.
  template <class Check>
  auto oneAtATime(Check&& check) {
    std::lock_guard lock(mu_);
    return std::forward<Check>(check)();
  }

 private:
  std::mutex mu_;
};
