#pragma once

#include <utility>

#include "platform/win32/windows_api.h"

// A handle of the window manager (an icon, a menu), destroyed when its owner goes.
template <class Handle, auto destroy>
class ownedUserHandle {
 public:
  explicit ownedUserHandle(Handle h = nullptr) : h_(h) {}
  ownedUserHandle(ownedUserHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  ownedUserHandle& operator=(ownedUserHandle&& o) noexcept {
    reset(std::exchange(o.h_, nullptr));
    return *this;
  }
  ownedUserHandle(const ownedUserHandle&) = delete;
  ownedUserHandle& operator=(const ownedUserHandle&) = delete;
  ~ownedUserHandle() { reset(); }

  Handle get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset(Handle h = nullptr) {
    if (h_ != nullptr) destroy(h_);
    h_ = h;
  }

 private:
  Handle h_;
};

using ownedIcon = ownedUserHandle<HICON, DestroyIcon>;
using ownedMenu = ownedUserHandle<HMENU, DestroyMenu>;
