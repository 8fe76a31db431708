#pragma once

#include <atomic>

// A queue with room for exactly one signal that carries no data. Neither side ever waits: a
// signal posted while one is pending is dropped, and taking from an empty queue gives false.
class RestartSignal {
 public:
  void post() { pending_.store(true); }
  bool tryTake() { return pending_.exchange(false); }

 private:
  std::atomic<bool> pending_{false};
};
