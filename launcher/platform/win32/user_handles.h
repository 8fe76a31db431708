/*
 * Gives an icon or a menu a single owner: a move hands the handle on and leaves null behind, and
 * reset or destruction destroys the one held.
 */
#pragma once

#include <utility>

#include "platform/win32/windows_api.h"

// A handle of the window manager (an icon, a menu), destroyed when its owner goes.
template <class Handle, auto destroy>
class OwnedUserHandle {
 public:
  explicit OwnedUserHandle(Handle h = nullptr) : h_(h) {}
  OwnedUserHandle(OwnedUserHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  OwnedUserHandle& operator=(OwnedUserHandle&& o) noexcept {
    // The source is emptied before reset looks at h_, so a move onto itself keeps the handle.
    reset(std::exchange(o.h_, nullptr));
    return *this;
  }
  OwnedUserHandle(const OwnedUserHandle&) = delete;
  OwnedUserHandle& operator=(const OwnedUserHandle&) = delete;
  ~OwnedUserHandle() { reset(); }

  Handle get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  // h must not be the handle already held: that one is destroyed first.
  void reset(Handle h = nullptr) {
    if (h_ != nullptr) destroy(h_);
    h_ = h;
  }

 private:
  Handle h_;
};

using OwnedIcon = OwnedUserHandle<HICON, DestroyIcon>;
using OwnedMenu = OwnedUserHandle<HMENU, DestroyMenu>;
