// Measures the agent runtime's costs beside a baseline in the same run and prints the ratios:
//   output copy     512 MiB from the agent into agent.log, against the same bytes through cat
//   restart latency from a restart request to the next agent's first output, against a restart by
//                   hand: ending the running program, waiting for its end, starting it again and
//                   reading its first output
//   start-up        from the launcher's start to its agent's first output, against starting the
//                   agent by hand and reading its first output
// All on four processors, the baselines too (see onFewProcessors). (What the launcher costs at
// rest is idle_bench's.)
// Run with: make bench   (BENCH_MIB=512 by default)
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "agent/runner.h"
#include "agent/supervisor.h"
#include "platform/runtime_layout.h"
#include "support/agent_installation.h"
#include "support/child_process.h"
#include "support/launcher_sandbox.h"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

extern char** environ;

namespace {

double seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

long statusField(const std::string& file, const std::string& field) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return 0;
}

// Runs a command through the shell and waits for it.
double timedShell(const std::string& command, const fs::path& folder) {
  std::string line = "cd '" + folder.string() + "' && " + command;
  const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
  auto start = Steady::now();
  pid_t pid;
  posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ);
  waitpid(pid, nullptr, 0);
  return seconds(Steady::now() - start);
}

std::uintmax_t folderBytes(const fs::path& folder) {
  std::uintmax_t total = 0;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

void outputCopy(long long mib) {
  long long bytes = mib * 1024 * 1024;
  AgentInstallation inst;
  LauncherState& state = inst.state();
  state.fixed.probeCount = 0;  // readiness probes are not part of the copy
  // A first small run pays the one-time costs (threads, allocator), so that the growth measured
  // below is what the copy itself keeps.
  inst.behave("bytes=1048576\nexit=0\n");
  ignoreError(runAgent(state, pathText(inst.baseApp()), false));
  inst.behave("bytes=" + std::to_string(bytes) + "\nexit=0\n");
  long rssBefore = statusField("/proc/self/status", "VmRSS");
  auto start = Steady::now();
  ignoreError(runAgent(state, pathText(inst.baseApp()), false));
  double ours = seconds(Steady::now() - start);
  long rssAfter = statusField("/proc/self/status", "VmRSS");
  std::uintmax_t logged = folderBytes(inst.logDir());

  double cat = timedShell("'" + inst.runtime().string() + "' x | cat > cat-output.bin", inst.baseApp());
  std::uintmax_t catBytes = fs::file_size(inst.baseApp() / "cat-output.bin");

  std::printf(
      "output copy: %lld MiB; launcher %.3f s (%.0f MiB/s), cat %.3f s (%.0f MiB/s); rate ratio %.2f (goal "
      ">= 0.90)\n",
      mib, ours, mib / ours, cat, mib / cat, cat / ours);
  std::printf("  bytes kept in agent.log and its backup: %ju (the last %ju of %lld); cat wrote %ju\n", logged,
              logged, bytes, catBytes);
  std::printf("  launcher resident memory: %ld KiB before, %ld KiB after, growth %ld KiB (goal < 1024)\n",
              rssBefore, rssAfter, rssAfter - rssBefore);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Waits until the file has grown past size; gives when it did. It looks without pausing: a pause
// between looks would add up to its own length, and its wake-up, to every figure.
Steady::time_point grownPast(const fs::path& file, std::uintmax_t size) {
  for (;;) {
    std::error_code ec;
    if (fs::file_size(file, ec) > size && !ec) return Steady::now();
    std::this_thread::yield();
  }
}

// The program started by hand, its output appended to a file in its folder.
pid_t startByHand(const fs::path& runtime, const fs::path& folder, const fs::path& out) {
  std::string program = runtime.string();
  const char* argv[] = {program.c_str(), "x", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_APPEND, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid;
  posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Milliseconds from starting the program by hand in the folder until its first output is in a
// file there.
double firstOutputByHand(const fs::path& runtime, const fs::path& folder) {
  fs::path out = folder / "baseline.txt";
  fs::remove(out);
  writeFileText(out, "");
  auto start = Steady::now();
  pid_t pid = startByHand(runtime, folder, out);
  double ms = seconds(grownPast(out, 0) - start) * 1000;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return ms;
}

// From the launcher's start to its agent's first output, against the agent started by hand.
void startUp(int rounds) {
  std::vector<double> ours;
  std::vector<double> baseline;
  for (int i = 0; i < rounds; ++i) {
    LauncherSandbox box;
    fs::path app = box.agentDir() / "app";
    writeFileText(app / "fake-agent.txt", "stdout=ready\\n\n");
    fs::path log = box.perUserDataDir() / "logs" / "agent.log";
    auto start = Steady::now();
    ChildProcess launcher(box.options());
    ours.push_back(seconds(grownPast(log, 0) - start) * 1000);
    launcher.endSession();
    launcher.wait(10s);
    baseline.push_back(firstOutputByHand(fakeAgentProgram(), app));
  }
  double m = median(ours);
  double b = median(baseline);
  std::printf(
      "start-up: median %.1f ms from the launcher's start to its agent's first output over %d starts (goal "
      "<= 4 x the agent's own); the agent started by hand %.1f ms; ratio %.2f\n",
      m, rounds, b, m / b);
}

// A restart by hand, from the end of the running program to the next one's first output: what a
// restart must do at least, the old program's end included.
double restartByHand(const fs::path& runtime, const fs::path& folder, pid_t& running) {
  fs::path out = folder / "baseline.txt";
  std::uintmax_t before = fs::file_size(out);
  auto start = Steady::now();
  kill(running, SIGKILL);
  waitpid(running, nullptr, 0);
  running = startByHand(runtime, folder, out);
  return seconds(grownPast(out, before) - start) * 1000;
}

void restartLatency(int rounds) {
  AgentInstallation inst;
  inst.behave("stdout=ready\\n\n");
  LauncherState& state = inst.state();
  state.fixed.probeCount = 0;
  state.tasks.start([&state](StopToken token) { supervise(state, false, token); });
  fs::path log = inst.logDir() / "agent.log";
  grownPast(log, 0);
  fs::path out = inst.baseApp() / "baseline.txt";
  writeFileText(out, "");
  pid_t byHand = startByHand(inst.runtime(), inst.baseApp(), out);
  grownPast(out, 0);
  // The rounds alternate, so that both sides meet the same state of the machine.
  std::vector<double> ours;
  std::vector<double> baseline;
  std::vector<double> startOnly;
  for (int i = 0; i < rounds; ++i) {
    std::uintmax_t before = fs::file_size(log);
    auto start = Steady::now();
    state.agent.restart();
    ours.push_back(seconds(grownPast(log, before) - start) * 1000);
    baseline.push_back(restartByHand(inst.runtime(), inst.baseApp(), byHand));
  }
  kill(byHand, SIGKILL);
  waitpid(byHand, nullptr, 0);
  for (int i = 0; i < rounds; ++i) startOnly.push_back(firstOutputByHand(inst.runtime(), inst.baseApp()));
  state.agent.quit();
  state.tasks.stopAndJoin();
  double m = median(ours);
  double b = median(baseline);
  double s = median(startOnly);
  // A restart asked for is taken at once: the supervisor chooses no pause for it. Its baseline is
  // a restart by hand, which pays for the old program's end as the launcher does; a start alone
  // is printed beside it.
  std::printf(
      "restart latency: median %.2f ms over %d restarts; restarting the agent by hand (its end, then its "
      "start) %.2f ms; ratio %.2f (goal <= 1.20); starting it alone %.2f ms\n",
      m, rounds, b, m / b, s);
}

// Keeps the benchmark, the launcher's threads and every program they start on the first four
// processors this process may use. Spread over many idle processors, each hand-over between
// threads meets a processor woken from its sleep, and the figures of two runs differ by a third.
int onFewProcessors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
    return static_cast<int>(std::thread::hardware_concurrency());
  cpu_set_t few;
  CPU_ZERO(&few);
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&few) < 4; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &few);
  sched_setaffinity(0, sizeof few, &few);
  return CPU_COUNT(&few);
}

}  // namespace

int main() {
  std::printf("on %d processors\n", onFewProcessors());
  const char* mib = std::getenv("BENCH_MIB");
  outputCopy(mib ? std::atoll(mib) : 512);
  startUp(15);
  restartLatency(100);
}
