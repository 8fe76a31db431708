#pragma once

#include <unistd.h>

#include <cstdint>
#include <string_view>
#include <utility>

#include "base/error.h"

// A file descriptor, closed when the owner goes.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  OwnedFd(OwnedFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& o) noexcept {
    reset(std::exchange(o.fd_, -1));
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Adds one to an eventfd's count, which wakes whoever polls it; nothing when there is no eventfd.
// An eventfd takes every write until its count would pass 2^64 - 2, which wake-ups never reach.
inline void signalEventFd(const OwnedFd& fd) {
  if (fd.get() < 0) return;
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(fd.get(), &one, sizeof one);
}

// Writes all of bytes to fd, retrying short writes and interruptions. The error names path, what
// fd was opened as.
[[nodiscard]] Result<void> writeAll(int fd, std::string_view bytes, std::string_view path);
