#include "platform/process_job.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// The guard: a small process forked at start that waits on a pipe only the launcher holds open.
// The launcher tells it the process group of each agent it starts ("+<pgid>") and of each that
// has ended ("-<pgid>"). When the launcher ends in any way, SIGKILL included, the pipe reaches
// its end and the guard kills the groups still running, the agent and what it started.
//
// The guard is forked from a process that may already run threads, so it allocates nothing and
// calls only what is safe after fork.
[[noreturn]] void guardMain(int commands) {
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  constexpr int kMaxGroups = 64;
  pid_t groups[kMaxGroups] = {};
  char line[32];
  int used = 0;
  char buf[256];
  for (;;) {
    ssize_t n = read(commands, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] != '\n') {
        if (used < static_cast<int>(sizeof line) - 1) line[used++] = buf[i];
        continue;
      }
      pid_t pgid = 0;
      for (int k = 1; k < used && line[k] >= '0' && line[k] <= '9'; ++k) pgid = pgid * 10 + (line[k] - '0');
      bool add = used > 0 && line[0] == '+';
      used = 0;
      if (pgid <= 0) continue;
      for (pid_t& g : groups) {
        if (add ? g == 0 : g == pgid) {
          g = add ? pgid : 0;
          break;
        }
      }
    }
  }
  for (pid_t g : groups)
    if (g > 0) kill(-g, SIGKILL);
  _exit(0);
}

class GuardJob : public ProcessJob {
 public:
  explicit GuardJob(int commands) : commands_(commands) {}
  ~GuardJob() override { close(commands_); }

  void assign(const RunningProcess& process) override { tell('+', process.pid()); }
  void release(const RunningProcess& process) override { tell('-', process.pid()); }

 private:
  void tell(char what, long pgid) {
    std::string line = what + std::to_string(pgid) + "\n";
    while (write(commands_, line.data(), line.size()) < 0 && errno == EINTR) {
    }
  }

  int commands_;
};

}  // namespace

std::unique_ptr<ProcessJob> newJob() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  pid_t guard = fork();
  if (guard < 0) {
    close(fds[0]);
    close(fds[1]);
    return nullptr;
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
  return std::make_unique<GuardJob>(fds[1]);
}
