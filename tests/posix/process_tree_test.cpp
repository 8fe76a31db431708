// The agent's tree on a system without pidfd_open: the process group alone ends it.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <thread>

#include "agent/runner.h"
#include "support/agent_installation.h"
#include "support/child_process.h"

namespace fs = std::filesystem;

namespace {

// From here on this process's pidfd_open fails with ENOSYS, as on a kernel older than 5.3.
bool refusePidfdOpen() {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter) != 0) return false;
  return syscall(SYS_pidfd_open, getpid(), 0) < 0 && errno == ENOSYS;
}

// 0 when a stop ended the agent and its child; the exit code names the step that failed.
int stopWithoutPidfd() {
  if (!refusePidfdOpen()) return 2;
  AgentInstallation inst;
  LauncherState& state = inst.state();
  inst.behave("child=1\n");
  std::optional<Result<void>> result;
  std::thread run([&] { result = runAgent(state, pathText(inst.baseApp()), false); });
  if (!eventually([&] { return state.agent.running() && fs::exists(inst.baseApp() / "child.pid"); })) {
    stopAgent(state);
    run.join();
    return 3;
  }
  long child = std::stol(readFileText(inst.baseApp() / "child.pid"));
  stopAgent(state);
  run.join();
  if (!result || *result || result->error().text != "signal: killed") return 4;
  return eventually([&] { return !processAlive(child); }) ? 0 : 5;
}

}  // namespace

TEST(ProcessTree, AStopWithoutPidfdStillEndsTheAgentAndItsGroup) {
  // In a process of its own, since the filter cannot be taken back.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(stopWithoutPidfd()), ::testing::ExitedWithCode(0), "");
}
