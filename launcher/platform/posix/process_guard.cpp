#include "platform/posix/process_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "platform/process.h"

namespace {

// The guard: a small process forked at start that waits on a pipe only the launcher holds open.
// The launcher tells it the process group of each agent it starts ("+<pgid>"). When the launcher
// ends in any way, SIGKILL included, the pipe reaches its end and the guard kills the groups that
// still have a process. A group is forgotten once it is empty, checked every second, so that its
// number, free for reuse from then on, is never killed.
//
// The guard is forked from a process that may already run threads, so it allocates nothing and
// calls only what is safe after fork.
constexpr int kMaxGroups = 1024;
constexpr int kCheckEveryMs = 1000;

struct Groups {
  pid_t ids[kMaxGroups] = {};

  void add(pid_t group) {
    for (pid_t& g : ids) {
      if (g == 0) {
        g = group;
        return;
      }
    }
  }
  void forgetEmpty() {
    for (pid_t& g : ids)
      if (g > 0 && kill(-g, 0) < 0 && errno == ESRCH) g = 0;
  }
  bool any() const {
    for (pid_t g : ids)
      if (g > 0) return true;
    return false;
  }
  void killAll() {
    for (pid_t g : ids)
      if (g > 0) kill(-g, SIGKILL);
  }
};

// Reads "+<pgid>" lines; false once the launcher has ended.
class CommandReader {
 public:
  explicit CommandReader(int fd) : fd_(fd) {}

  bool readInto(Groups& groups) {
    char buf[256];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    for (ssize_t i = 0; i < n; ++i) take(buf[i], groups);
    return true;
  }

 private:
  void take(char c, Groups& groups) {
    if (c != '\n') {
      if (used_ < static_cast<int>(sizeof line_) - 1) line_[used_++] = c;
      return;
    }
    pid_t pgid = 0;
    for (int k = 1; k < used_ && line_[k] >= '0' && line_[k] <= '9'; ++k) pgid = pgid * 10 + (line_[k] - '0');
    if (used_ > 0 && line_[0] == '+' && pgid > 0) groups.add(pgid);
    used_ = 0;
  }

  int fd_;
  char line_[32] = {};
  int used_ = 0;
};

[[noreturn]] void guardMain(int commands) {
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  static Groups groups;  // static: the guard's stack stays small
  CommandReader reader(commands);
  for (;;) {
    pollfd p{commands, POLLIN, 0};
    int ready = poll(&p, 1, groups.any() ? kCheckEveryMs : -1);
    if (ready > 0 && !reader.readInto(groups)) break;
    groups.forgetEmpty();
  }
  groups.killAll();
  _exit(0);
}

int guardCommands = -1;  // the pipe to the guard; set once, before other threads run

int forkGuard() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t guard = fork();
  if (guard < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (guard == 0) {
    // Nothing else of the launcher stays open in the guard: not the pipe's writing end, not the
    // single-instance lock.
    if (dup2(fds[0], 3) < 0) _exit(1);
    syscall(SYS_close_range, 4U, ~0U, 0U);
    int null = open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) dup2(null, fd);
    if (null > 3) close(null);
    guardMain(3);
  }
  close(fds[0]);
  return fds[1];
}

}  // namespace

void tieProcessTreesToLauncher() {
  static std::once_flag once;
  std::call_once(once, [] { guardCommands = forkGuard(); });
}

void guardProcessGroup(pid_t group) {
  if (guardCommands < 0) return;
  std::string line = "+" + std::to_string(group) + "\n";
  // One write of a few bytes to a pipe is atomic, so lines from several threads never mix.
  while (write(guardCommands, line.data(), line.size()) < 0 && errno == EINTR) {
  }
}
