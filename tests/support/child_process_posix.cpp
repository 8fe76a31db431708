/*
 * Starts a program with posix_spawn and tracks it by its pid, beside helpers that watch, end or
 * stop a process by pid alone and that change the test's own environment. The constructor copies
 * that environment at the moment of the start, so a setProcessEnv or openerRecordFile call reaches
 * only programs started after it. wait reaps the child and stores its exit code, and the stored
 * code tells the destructor and later waits to leave the pid alone.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "support/agent_installation.h"
#include "support/child_process.h"
#include "support/opener_record.h"

extern char** environ;

struct ChildProcess::Impl {
  pid_t pid = -1;
  // Empty until wait has reaped the child; from then on the system may give pid to another
  // process.
  std::optional<int> exitCode;
};

namespace {

std::vector<std::string> mergedEnvironment(const ChildOptions& options) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::size_t eq = entry.find('=');
    // Splits at the first '=', so A=b=c gives the name A and the value b=c.
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : options.environment) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) : impl_(std::make_unique<Impl>()) {
  std::vector<std::string> env = mergedEnvironment(options);
  // These pointers lead into the strings of env, so env must stay unchanged until the spawn.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = options.program.string();
  char* argv[] = {program.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child runs these actions in the order they are added, so a relative standardError path is
  // resolved in the working folder.
  if (!options.workingFolder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
  if (!options.standardError.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.standardError.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int rc = posix_spawn(&impl_->pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Throwing from the constructor skips the destructor, so no signal is sent for a child that did
  // not start.
  if (rc != 0) throw std::runtime_error("cannot start " + program);
}

ChildProcess::~ChildProcess() {
  if (!impl_->exitCode) {
    kill();
    // Reaps the killed child, which would otherwise stay a zombie for as long as the test process
    // runs.
    wait(std::chrono::seconds(10));
  }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (impl_->exitCode) return impl_->exitCode;
  // The process's descriptor turns readable at its end, so that the wait ends then, not at the
  // next look (which a measurement of the time to quit would count).
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, impl_->pid, 0U));
  if (ended >= 0) {
    pollfd end{ended, POLLIN, 0};
    // poll takes its time as an int of milliseconds; a longer timeout, such as 30 days
    // (2,592,000,000 ms), is cut to the largest int.
    poll(&end, 1, static_cast<int>(std::min<long long>(timeout.count(), std::numeric_limits<int>::max())));
    close(ended);
  }
  // Without a descriptor, looked at until the time is up; with one, its end has come or the time is.
  eventually(
      [&] {
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the child still runs, which counts as not ended yet.
        if (waitpid(impl_->pid, &status, WNOHANG) != impl_->pid) return false;
        // A program ended by SIGKILL, signal 9, gives 128 + 9 = 137, as a shell would report it.
        impl_->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      ended >= 0 ? std::chrono::milliseconds(0) : timeout);
  return impl_->exitCode;
}

long ChildProcess::pid() const { return impl_->pid; }

void ChildProcess::endSession() { ::kill(impl_->pid, SIGTERM); }

void ChildProcess::kill() { ::kill(impl_->pid, SIGKILL); }

std::filesystem::path builtLauncher() { return LAUNCHER_EXE; }

std::filesystem::path builtUpdateLauncher() { return UPDATE_LAUNCHER_EXE; }

std::filesystem::path buildPath(const std::string& path) { return path; }

std::filesystem::path fakeAgentProgram() { return FAKE_AGENT_EXE; }

bool processAlive(long pid) {
  // A zombie has ended; in a container nobody may reap it.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The program name stands in parentheses and may itself hold spaces or ')', so the last ')'
  // counts: in "42 (a) b) S 1" the state S is two characters after it.
  std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

void killProcess(long pid) { ::kill(static_cast<pid_t>(pid), SIGKILL); }

void suspendProcess(long pid) { ::kill(static_cast<pid_t>(pid), SIGSTOP); }

void setProcessEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

std::filesystem::path openerRecordFile(const std::filesystem::path& folder) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The check keeps repeated calls from putting the same folder in front again and again.
  if (!path.starts_with(KLV_TEST_STUBS)) setProcessEnv("PATH", std::string(KLV_TEST_STUBS) + ":" + path);
  std::filesystem::path record = folder / "opened.txt";
  setProcessEnv("KLV_OPENER_RECORD", record.string());
  return record;
}
