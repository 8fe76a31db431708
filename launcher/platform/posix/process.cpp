#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/exit_text.h"
#include "platform/posix/owned_fd.h"
#include "platform/posix/posix_error.h"

namespace {

std::string signalText(int sig) {
  std::string name = strsignal(sig);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "signal: " + name;
}

class PosixProcess : public RunningProcess {
 public:
  PosixProcess(pid_t pid, OwnedFd pidfd, OwnedFd output, OutputSink sink)
      : pid_(pid), pidfd_(std::move(pidfd)), reader_(copyOutput, std::move(output), std::move(sink)) {}

  ~PosixProcess() override {
    if (reader_.joinable()) reader_.join();
  }

  long pid() const override { return pid_; }

  [[nodiscard]] Result<void> wait() override {
    if (waited_) return result_;
    waited_ = true;
    result_ = reap();
    return result_;
  }

  void kill() override {
    // Through the pidfd, so that a pid reaped and reused meanwhile is never hit.
    std::lock_guard lock(mu_);
    if (pidfd_.get() >= 0) syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0U);
  }

 private:
  [[nodiscard]] Result<void> reap() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    {
      std::lock_guard lock(mu_);
      pidfd_.reset();  // from now on the pid may name another process
    }
    reader_.join();
    if (WIFSIGNALED(status)) return fail(Error{signalText(WTERMSIG(status))});
    int code = WEXITSTATUS(status);
    if (code == 0) return {};
    return fail(Error{exitStatusText(static_cast<std::uint32_t>(code))});
  }

  static void copyOutput(OwnedFd output, OutputSink sink) {
    std::vector<char> buf(256 * 1024);
    for (;;) {
      ssize_t n = ::read(output.get(), buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      sink(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    }
  }

  pid_t pid_;
  std::mutex mu_;
  OwnedFd pidfd_;
  std::thread reader_;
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

[[nodiscard]] Result<std::shared_ptr<RunningProcess>> startProcess(const ProcessCommand& command, OutputSink sink) {
  auto startError = [&](int err) { return fail(posixError("fork/exec " + command.program, err)); };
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
  int rc = posix_spawn(&pid, command.program.c_str(), &files.actions, &attributes.attr, argv.data(), envp.data());
  if (rc != 0) return startError(rc);
  writeEnd.reset();  // the pipe now ends when the agent and its children close it
  OwnedFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0U)));
  return std::make_shared<PosixProcess>(pid, std::move(pidfd), std::move(readEnd), std::move(sink));
}
