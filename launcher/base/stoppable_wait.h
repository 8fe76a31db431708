#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

// How often a wait looks whether its stop was requested. A wait learns of a stop by looking, never
// through a std::stop_callback: the C++ library of the Windows build (GCC 12, whose atomic waits
// have no futex there) can lose the wake-up with which the removal of a stop_callback waits for
// its callback to finish, so that a thread ending its wait just as the stop arrives hangs for good.
// A stop thus ends a wait within this time.
inline constexpr std::chrono::milliseconds kStopLook{50};

// Waits on cv, whose mutex lock holds, until ready() holds, a stop of token is requested, or the
// deadline passes. Gives ready(). Other threads change what ready() reads under that mutex and
// notify cv.
template <class Ready>
bool waitStoppable(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::stop_token token,
                   std::chrono::steady_clock::time_point deadline, Ready ready) {
  while (!ready()) {
    if (token.stop_requested()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    if (!token.stop_possible() && deadline == std::chrono::steady_clock::time_point::max()) {
      cv.wait(lock);
    } else {
      cv.wait_until(lock, deadline - now > kStopLook ? now + kStopLook : deadline);
    }
  }
  return true;
}
