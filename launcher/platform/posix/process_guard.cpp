#include "platform/posix/process_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "platform/process.h"

namespace {

// The guard: a small process forked at start that waits on a pipe only the launcher holds open.
// The launcher tells it the process group of each agent it starts ("+<pgid>"), and releases the
// group once it has killed it at the end of the run ("-<pgid>"), while the agent, not yet reaped,
// still holds the group's number. When the launcher ends in any way, SIGKILL included, the pipe
// reaches its end and the guard kills the groups it still holds. So a group's number, free for
// reuse once released, is never killed, and the guard sleeps until it is told something.
//
// The guard is forked from a process that may already run threads, so it allocates nothing and
// calls only what is safe after fork.
constexpr int kMaxGroups = 1024;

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
  void remove(pid_t group) {
    for (pid_t& g : ids)
      if (g == group) g = 0;
  }
  void killAll() {
    for (pid_t g : ids)
      if (g > 0) kill(-g, SIGKILL);
  }
};

// Reads "+<pgid>" and "-<pgid>" lines; false once the launcher has ended.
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
    if (used_ > 0 && line_[0] == '-' && pgid > 0) groups.remove(pgid);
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
  while (reader.readInto(groups)) {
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

namespace {

void tellGuard(char order, pid_t group) {
  if (guardCommands < 0) return;
  std::string line = order + std::to_string(group) + "\n";
  // One write of a few bytes to a pipe is atomic, so lines from several threads never mix.
  while (write(guardCommands, line.data(), line.size()) < 0 && errno == EINTR) {
  }
}

}  // namespace

void guardProcessGroup(pid_t group) { tellGuard('+', group); }

void releaseProcessGroup(pid_t group) { tellGuard('-', group); }
