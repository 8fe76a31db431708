/*
 * Gives a handle a single owner; moving empties the source, and null means none.
 */
#pragma once

#include <utility>

#include "platform/win32/windows_api.h"

// A kernel handle, closed when its owner goes.
class OwnedHandle {
 public:
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null; folding it lets one null test
  // serve.
  explicit OwnedHandle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  OwnedHandle(OwnedHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& o) noexcept {
    // The source is emptied before the old handle is closed, so a self-move keeps its handle.
    reset(std::exchange(o.h_, nullptr));
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset(HANDLE h = nullptr) {
    if (h_ != nullptr) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_;
};
