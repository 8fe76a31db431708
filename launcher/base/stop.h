#pragma once

#include <functional>
#include <memory>

// A stop that a task's owner requests and that reaches the task's waits at once: each wait
// registers what wakes it (StopWake), and the request wakes every registered wait, so that no wait
// looks for a stop on a timer.
//
// Not std::stop_token: the C++ library of the Windows build (GCC 12, whose atomic waits have no
// futex there) can lose the wake-up with which the removal of a std::stop_callback waits for its
// callback to finish, so that a wait ending just as its stop arrives hangs for good. Here the
// registrations and the request share one plain mutex.

namespace stop_detail {
struct StopState;
}  // namespace stop_detail

// What a task holds to learn of its stop. A token made by default belongs to no source and is
// never stopped.
class StopToken {
 public:
  StopToken() = default;
  bool stopRequested() const;

 private:
  friend class StopSource;
  friend class StopWake;
  explicit StopToken(std::shared_ptr<stop_detail::StopState> state) : state_(std::move(state)) {}
  std::shared_ptr<stop_detail::StopState> state_;
};

// What asks for the stop. Copies share the one stop.
class StopSource {
 public:
  StopSource();
  // A source whose stop has been requested already: what a stopping task group gives for a task
  // that it did not start.
  static StopSource stopped();

  StopToken token() const { return StopToken(state_); }
  // Requests the stop and wakes every wait registered with it, on the calling thread, before it
  // returns. True for the call that requested it, false when it was requested already.
  bool requestStop() const;
  bool stopRequested() const;

 private:
  std::shared_ptr<stop_detail::StopState> state_;
};

// For its life, has wake called once when the token's stop is requested: at once, on the calling
// thread, when it was requested already. Its end waits for a wake in progress on another thread,
// so that what wake reaches may end right after it. wake must be quick, must not take a lock that
// the thread ending a StopWake holds meanwhile, and must not register or end a StopWake itself.
class StopWake {
 public:
  StopWake(const StopToken& token, std::function<void()> wake);
  ~StopWake();
  StopWake(const StopWake&) = delete;
  StopWake& operator=(const StopWake&) = delete;

 private:
  friend struct stop_detail::StopState;
  std::shared_ptr<stop_detail::StopState> state_;
  std::function<void()> wake_;
};
