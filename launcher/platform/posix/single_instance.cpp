#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/environment.h"
#include "platform/native_paths.h"

namespace {

std::string lockPath() {
  std::string runtimeDir = getEnv("XDG_RUNTIME_DIR").value_or("");
  if (!runtimeDir.empty()) return joinPath({runtimeDir, "kelvarine-agent-launcher.lock"});
  return "/tmp/kelvarine-agent-launcher-" + std::to_string(getuid()) + ".lock";
}

}  // namespace

InstanceClaim claimSingleInstance() {
  // O_NOFOLLOW: in /tmp another user could have planted a link at the name.
  int fd = open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return InstanceClaim::only;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? InstanceClaim::another : InstanceClaim::only;
  }
  // The descriptor stays open, and the lock held, until the process ends.
  return InstanceClaim::only;
}
