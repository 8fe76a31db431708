#pragma once

#include <list>
#include <memory>
#include <mutex>

// An object that a task may still use after its test (menu loops wait on their kits for good):
// never freed, not even at exit.
template <class T, class... Args>
T& kept(Args&&... args) {
  static std::mutex mu;
  static std::list<T>& all = *std::make_unique<std::list<T>>().release();
  std::lock_guard lock(mu);
  return all.emplace_back(std::forward<Args>(args)...);
}
