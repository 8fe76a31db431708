#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "platform/output_reader.h"
#include "platform/posix/owned_fd.h"
#include "platform/posix/posix_error.h"
#include "platform/posix/process_guard.h"
#include "platform/posix/wait_status.h"

namespace {

Result<void> exitResult(int status) {
  std::string ending = waitStatusText(status);
  if (ending.empty()) return {};
  return fail(Error{std::move(ending)});
}

// The agent's output pipe, and an event for each order, polled beside it.
class PosixOutputPipe : public OutputPipe {
 public:
  explicit PosixOutputPipe(OwnedFd output)
      : output_(std::move(output)), finish_(eventfd(0, EFD_CLOEXEC)), ended_(eventfd(0, EFD_CLOEXEC)) {}

  std::size_t read(std::span<char> buffer) override {
    pollfd fds[2] = {{output_.get(), POLLIN, 0}, {finish_.get(), POLLIN, 0}};
    for (;;) {
      int ready = poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || fds[1].revents != 0) return 0;
      ssize_t n = ::read(output_.get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      return n <= 0 ? 0 : static_cast<std::size_t>(n);
    }
  }

  bool gatherFor(std::chrono::milliseconds pause) override {
    pollfd orders[2] = {{finish_.get(), POLLIN, 0}, {ended_.get(), POLLIN, 0}};
    for (;;) {
      int ready = poll(orders, 2, static_cast<int>(pause.count()));
      if (ready < 0 && errno == EINTR) continue;
      return ready <= 0 || orders[0].revents == 0;
    }
  }

  void finish() override { signalEventFd(finish_); }
  void processEnded() override { signalEventFd(ended_); }

 private:
  OwnedFd output_;
  OwnedFd finish_;
  OwnedFd ended_;
};

// The agent leads a process group of its own, which holds what it starts. The group's number
// stays reserved for as long as the agent is not reaped, so the group is killed only before the
// agent is reaped: never a group whose number may have been reused.
class PosixProcess : public RunningProcess {
 public:
  PosixProcess(pid_t pid, OwnedFd pidfd, OwnedFd output, OutputSink sink, std::chrono::milliseconds grace)
      : pid_(pid),
        pidfd_(std::move(pidfd)),
        grace_(grace),
        reader_(std::make_unique<PosixOutputPipe>(std::move(output)), std::move(sink)) {}

  ~PosixProcess() override {
    if (waited_) return;
    kill();
    ignoreError(wait());
  }

  long pid() const override { return pid_; }

  [[nodiscard]] Result<void> wait() override {
    if (waited_) return result_;
    waited_ = true;
    awaitExit();
    reader_.processEnded();
    killGroup();
    releaseProcessGroup(pid_);
    result_ = exitResult(reap());
    reader_.finishWithin(grace_);
    return result_;
  }

  void kill() override {
    std::lock_guard lock(mu_);
    if (reaped_) return;
    // The pidfd ends the agent even if it left its group; the group ends what it started.
    if (pidfd_.get() >= 0) syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0U);
    ::kill(-pid_, SIGKILL);
  }

 private:
  // Waits for the agent's end and leaves it unreaped.
  void awaitExit() {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
  }

  void killGroup() {
    std::lock_guard lock(mu_);
    ::kill(-pid_, SIGKILL);
  }

  int reap() {
    // Under the lock, so that no kill can come between the reaping and the pid's release.
    std::lock_guard lock(mu_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    pidfd_.reset();
    return status;
  }

  pid_t pid_;
  std::mutex mu_;
  OwnedFd pidfd_;
  bool reaped_ = false;
  std::chrono::milliseconds grace_;
  OutputReader reader_;
  bool waited_ = false;
  Result<void> result_;
};

// The spawn attributes: a process group of its own, the ending signals neither blocked nor
// ignored as they may be in the launcher.
struct SpawnAttributes {
  posix_spawnattr_t attr;
  SpawnAttributes() {
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
};

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

[[nodiscard]] Result<std::shared_ptr<RunningProcess>> startProcess(const ProcessCommand& command,
                                                                   OutputSink sink) {
  auto startError = [&](int err) { return fail(posixError("fork/exec " + command.program, err)); };
  // Both ends close on exec: a process that the launcher starts at the same moment on another
  // thread (the opener, say) never keeps the agent's pipe. Only the agent gets it, as its output.
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return startError(errno);
  OwnedFd readEnd(pipeFds[0]);
  OwnedFd writeEnd(pipeFds[1]);
  // A larger pipe lets a chatty agent run on while its output is being written.
  fcntl(readEnd.get(), F_SETPIPE_SZ, 1024 * 1024);

  FileActions files;
  posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files.actions, writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&files.actions, writeEnd.get(), STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&files.actions, command.workingFolder.c_str());

  std::vector<std::string> argStore = {command.program};
  argStore.insert(argStore.end(), command.arguments.begin(), command.arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = command.environment;
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  SpawnAttributes attributes;
  pid_t pid = 0;
  int rc =
      posix_spawn(&pid, command.program.c_str(), &files.actions, &attributes.attr, argv.data(), envp.data());
  if (rc != 0) return startError(rc);
  guardProcessGroup(pid);
  writeEnd.reset();
  OwnedFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0U)));
  return std::make_shared<PosixProcess>(pid, std::move(pidfd), std::move(readEnd), std::move(sink),
                                        command.outputGrace);
}
