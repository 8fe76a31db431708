#pragma once

#include <utility>

#include "platform/win32/windows_api.h"

// A kernel handle, closed when its owner goes.
class ownedHandle {
 public:
  explicit ownedHandle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ownedHandle(ownedHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  ownedHandle& operator=(ownedHandle&& o) noexcept {
    reset(std::exchange(o.h_, nullptr));
    return *this;
  }
  ownedHandle(const ownedHandle&) = delete;
  ownedHandle& operator=(const ownedHandle&) = delete;
  ~ownedHandle() { reset(); }

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset(HANDLE h = nullptr) {
    if (h_ != nullptr) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_;
};
