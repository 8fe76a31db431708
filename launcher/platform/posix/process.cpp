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
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/posix/owned_fd.h"
#include "platform/posix/posix_error.h"
#include "platform/posix/process_guard.h"
#include "platform/posix/wait_status.h"
#include "platform/wake_event.h"

namespace {

Result<void> exitResult(int status) {
  std::string ending = waitStatusText(status);
  if (ending.empty()) return {};
  return fail(Error{std::move(ending)});
}

// Copies the pipe to the sink until the pipe ends, or until it is told to finish: a process that
// left the tree may hold the pipe open for as long as it likes.
class OutputReader {
 public:
  OutputReader(OwnedFd output, OutputSink sink)
      : output_(std::move(output)),
        finish_(eventfd(0, EFD_CLOEXEC)),
        ended_(eventfd(0, EFD_CLOEXEC)),
        sink_(std::move(sink)),
        thread_([this] { copy(); }) {}

  ~OutputReader() { finishWithin(std::chrono::milliseconds(0)); }

  // The process has ended: what is left in the pipe is read at once, without gathering pauses.
  void processEnded() { signalEventFd(ended_); }

  // Lets the reader run on for at most grace, then stops it and waits for it.
  void finishWithin(std::chrono::milliseconds grace) {
    if (!thread_.joinable()) return;
    copied_.waitUntil(std::chrono::steady_clock::now() + grace);
    signalEventFd(finish_);
    thread_.join();
  }

 private:
  // Waits up to the gathering pause for the order to finish or the end of the process. False when
  // told to finish; true at once once the process has ended.
  bool gather() {
    pollfd orders[2] = {{finish_.get(), POLLIN, 0}, {ended_.get(), POLLIN, 0}};
    for (;;) {
      int ready = poll(orders, 2, static_cast<int>(kOutputGatherPause.count()));
      if (ready < 0 && errno == EINTR) continue;
      return ready <= 0 || orders[0].revents == 0;
    }
  }

  void copy() {
    std::vector<char> buf(256 * 1024);
    pollfd fds[2] = {{output_.get(), POLLIN, 0}, {finish_.get(), POLLIN, 0}};
    for (;;) {
      int ready = poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || fds[1].revents != 0) break;
      ssize_t n = ::read(output_.get(), buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sink_(std::string_view(buf.data(), static_cast<std::size_t>(n)));
      if (static_cast<std::size_t>(n) < buf.size() && !gather()) break;
    }
    copied_.raise();
  }

  OwnedFd output_;
  OwnedFd finish_;
  OwnedFd ended_;
  OutputSink sink_;
  WakeEvent copied_;
  std::thread thread_;
};

// The agent leads a process group of its own, which holds what it starts. The group's number
// stays reserved for as long as the agent is not reaped, so the group is killed only before the
// agent is reaped: never a group whose number may have been reused.
class PosixProcess : public RunningProcess {
 public:
  PosixProcess(pid_t pid, OwnedFd pidfd, OwnedFd output, OutputSink sink, std::chrono::milliseconds grace)
      : pid_(pid), pidfd_(std::move(pidfd)), grace_(grace), reader_(std::move(output), std::move(sink)) {}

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
    reader_.finishWithin(grace_);
    result_ = exitResult(reap());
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
