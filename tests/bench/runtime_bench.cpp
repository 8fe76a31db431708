// Measures the agent runtime's costs beside a baseline in the same run and prints the ratios:
//   output copy     512 MiB from the agent into agent.log, against the same bytes through cat
//   restart latency from a restart request to the next agent's first output with a restart pending,
//                   against starting the same program by hand and reading its first output
//   start-up        from the launcher's start to its agent's first output, against starting the
//                   agent by hand and reading its first output
//   idle cost       the launcher with a running agent that is ready, against that agent
// Run with: make bench   (IDLE_SECONDS=60 by default; BENCH_MIB=512)
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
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

// Waits until the file has grown past size; gives when it did.
Steady::time_point grownPast(const fs::path& file, std::uintmax_t size) {
  for (;;) {
    std::error_code ec;
    if (fs::file_size(file, ec) > size && !ec) return Steady::now();
    std::this_thread::sleep_for(200us);
  }
}

// Milliseconds from starting the program by hand in the folder until its first output is in a
// file there.
double firstOutputByHand(const fs::path& runtime, const fs::path& folder) {
  fs::path out = folder / "baseline.txt";
  fs::remove(out);
  writeFileText(out, "");
  std::string program = runtime.string();
  const char* argv[] = {program.c_str(), "x", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_APPEND, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  auto start = Steady::now();
  pid_t pid;
  posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
  double ms = seconds(grownPast(out, 0) - start) * 1000;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  posix_spawn_file_actions_destroy(&actions);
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

void restartLatency(int rounds) {
  AgentInstallation inst;
  inst.behave("stdout=ready\\n\n");
  LauncherState& state = inst.state();
  state.fixed.probeCount = 0;
  state.tasks.start([&state](StopToken token) { supervise(state, false, token); });
  fs::path log = inst.logDir() / "agent.log";
  grownPast(log, 0);
  std::vector<double> ours;
  for (int i = 0; i < rounds; ++i) {
    std::uintmax_t before = fs::file_size(log);
    auto start = Steady::now();
    state.agent.restart();
    ours.push_back(seconds(grownPast(log, before) - start) * 1000);
  }

  // The baseline: the same program started by hand, until its first output is in a file.
  std::vector<double> baseline;
  for (int i = 0; i < rounds; ++i) baseline.push_back(firstOutputByHand(inst.runtime(), inst.baseApp()));
  state.agent.quit();
  state.tasks.stopAndJoin();
  double m = median(ours);
  double b = median(baseline);
  std::printf(
      "restart latency: median %.1f ms over %d restarts (goal < 50 ms); starting the agent by hand %.1f ms; "
      "ratio %.2f\n",
      m, rounds, b, m / b);
}

// By thread; differences are taken over the threads present in both readings.
struct ProcessCost {
  std::map<std::string, double> cpuNs;
  std::map<std::string, long> wakeups;  // voluntary context switches
};

// CPU time (in nanoseconds, from the scheduler) and voluntary context switches of each thread.
ProcessCost costOf(long pid) {
  ProcessCost cost;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::string tid = task.path().filename();
    cost.wakeups[tid] = statusField((task.path() / "status").string(), "voluntary_ctxt_switches");
    std::ifstream sched(task.path() / "schedstat");
    double ns = 0;
    sched >> ns;
    cost.cpuNs[tid] = ns;
  }
  return cost;
}

template <class T>
double between(const std::map<std::string, T>& a, const std::map<std::string, T>& b) {
  double n = 0;
  for (const auto& [tid, value] : b)
    if (a.contains(tid)) n += static_cast<double>(value - a.at(tid));
  return n;
}

void idleCost(int secondsToWatch) {
  LauncherSandbox box;
  // An agent that answers at once, so that the readiness probes end after the first.
  writeFileText(box.agentDir() / "app" / "fake-agent.txt", "health=200\n");
  ChildProcess launcher(box.options());
  if (!eventually([&] { return box.agentStarts().size() == 1; })) {
    std::printf("idle cost: the agent did not start\n");
    return;
  }
  long launcherPid = launcher.pid();
  long agent = box.agentStarts().at(0);
  std::this_thread::sleep_for(3s);
  ProcessCost l0 = costOf(launcherPid);
  ProcessCost a0 = costOf(agent);
  std::this_thread::sleep_for(std::chrono::seconds(secondsToWatch));
  ProcessCost l1 = costOf(launcherPid);
  ProcessCost a1 = costOf(agent);
  double perMinute = 60.0 / secondsToWatch;
  std::printf(
      "idle cost over %d s, per minute: launcher %.3f ms CPU, %.0f wake-ups (goal < 10 ms); the idle agent "
      "beside it "
      "%.3f ms, %.0f wake-ups\n",
      secondsToWatch, between(l0.cpuNs, l1.cpuNs) / 1e6 * perMinute,
      between(l0.wakeups, l1.wakeups) * perMinute, between(a0.cpuNs, a1.cpuNs) / 1e6 * perMinute,
      between(a0.wakeups, a1.wakeups) * perMinute);
  launcher.endSession();
  launcher.wait(10s);
}

}  // namespace

int main() {
  const char* mib = std::getenv("BENCH_MIB");
  const char* idle = std::getenv("IDLE_SECONDS");
  outputCopy(mib ? std::atoll(mib) : 512);
  startUp(15);
  restartLatency(20);
  idleCost(idle ? std::atoi(idle) : 60);
}
