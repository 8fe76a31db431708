/*
 * Holds a file by setting its inode's immutable flag, and clears the flag on destruction only if
 * setting it succeeded.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/removal_guard.h"

struct RemovalGuard::Impl {
  std::filesystem::path file;
};

namespace {

bool setImmutable(const std::filesystem::path& file, bool on, std::string& why) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  int flags = 0;
  // The flags are read first because the set call replaces the whole word; writing one bit alone
  // would clear the others.
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  // errno is read before close, which may change it.
  if (!done) why = std::string("immutable flag: ") + std::strerror(errno);
  ::close(fd);
  return done;
}

}  // namespace

RemovalGuard::RemovalGuard(const std::filesystem::path& file) : impl_(std::make_unique<Impl>()) {
  impl_->file = file;
  held_ = setImmutable(file, true, why_);
}

RemovalGuard::~RemovalGuard() {
  std::string ignored;
  if (held_) setImmutable(impl_->file, false, ignored);
}

bool RemovalGuard::passes() const { return false; }
