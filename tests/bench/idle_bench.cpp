// Measures what the launcher costs while it only waits, and how soon a stop ends its waits. Built
// for both systems: make bench runs the host's, and the Windows build's under Wine.
//   idle   over IDLE_SECONDS (60) with an agent that is ready and prints nothing, once without an
//          update source and once after an update check: the wake-ups of
//          the launcher's process (voluntary and involuntary context switches of all its threads,
//          from Linux's /proc, under Wine of the Wine process), its processor time, its resident
//          memory with the private (anonymous) part of it; beside it the agent's, and under Wine
//          what the Wine server did meanwhile
//   probe  the wake-ups of one health probe, the loopback GET that the launcher makes each
//          minute, made here against the same agent and read from this thread's own /proc figures:
//          what the system (under Wine, Wine's server calls) charges for it
//   quit   from the end of the session to the end of the launcher's process, with an agent
//          running, over QUIT_ROUNDS (100) launchers
//   stop   from a stop to the end of the hour's pause that it wakes, over 100 stops
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/tasks.h"
#include "core/fixed_values.h"
#include "platform/http/loopback_http.h"
#include "platform/system_clock.h"
#include "support/child_process.h"
#include "support/launcher_sandbox.h"
#include "support/loopback_server.h"
#include "support/process_usage.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr double kWakeUpGoal = 10;  // a minute
constexpr double kCpuGoalMs = 5;    // a minute
constexpr long kResidentGoalKiB = 8 * 1024;

int setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : fallback;
}

double milliseconds(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The number after "Name:" in a /proc status file; 0 when it has none.
long statusField(const std::string& status, const std::string& name) {
  const std::size_t at = status.find("\n" + name + ":");
  return at == std::string::npos ? 0 : std::atol(status.c_str() + at + name.size() + 2);
}

// One thread's figures from its folder in /proc/<pid>/task.
struct ThreadFigures {
  long switches = 0;  // voluntary and involuntary context switches
  double cpuNs = 0;   // time on a processor, from the scheduler
};

struct ProcessFigures {
  std::map<std::string, ThreadFigures> threads;
  long residentKiB = 0;
  long anonymousKiB = 0;
};

ProcessFigures figuresOf(const fs::path& proc) {
  ProcessFigures figures;
  std::error_code ec;
  for (fs::directory_iterator it(proc / "task", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string status = "\n" + readFileText(it->path() / "status");
    ThreadFigures& thread = figures.threads[it->path().filename().string()];
    thread.switches =
        statusField(status, "voluntary_ctxt_switches") + statusField(status, "nonvoluntary_ctxt_switches");
    thread.cpuNs = std::atof(readFileText(it->path() / "schedstat").c_str());
  }
  const std::string status = "\n" + readFileText(proc / "status");
  figures.residentKiB = statusField(status, "VmRSS");
  figures.anonymousKiB = statusField(status, "RssAnon");
  return figures;
}

// What the threads did between two readings; a thread in only one of them is counted apart.
struct Between {
  long switches = 0;
  double cpuMs = 0;
  int threadsCame = 0;
  int threadsWent = 0;
};

Between between(const ProcessFigures& a, const ProcessFigures& b) {
  Between d;
  for (const auto& [tid, later] : b.threads) {
    auto earlier = a.threads.find(tid);
    if (earlier == a.threads.end()) {
      ++d.threadsCame;
      continue;
    }
    d.switches += later.switches - earlier->second.switches;
    d.cpuMs += (later.cpuNs - earlier->second.cpuNs) / 1e6;
  }
  for (const auto& [tid, earlier] : a.threads)
    if (!b.threads.contains(tid)) ++d.threadsWent;
  return d;
}

// The launcher's children but the agent: on Linux its guard process.
std::vector<fs::path> helperFolders(const fs::path& launcher, long agent) {
  std::vector<fs::path> helpers;
  std::error_code ec;
  for (fs::directory_iterator it(launcher / "task", ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream children(it->path() / "children");
    for (long pid = 0; children >> pid;)
      if (pid != agent) helpers.push_back(launcher.parent_path() / std::to_string(pid));
  }
  return helpers;
}

// The Wine server of this prefix, when the benchmark runs under Wine: Wine keeps its own variables
// out of a Windows program's environment, so the prefix comes as KLV_BENCH_WINEPREFIX.
std::optional<fs::path> wineServerFolder() {
  const char* prefix = std::getenv("KLV_BENCH_WINEPREFIX");
  if (prefix == nullptr) return std::nullopt;
  std::error_code ec;
  for (fs::directory_iterator it(buildPath("/proc"), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string command = readFileText(it->path() / "cmdline");
    const std::string program = command.substr(0, command.find('\0'));
    if (fs::path(program).filename().string().find("wineserver") == std::string::npos) continue;
    const std::string environment = readFileText(it->path() / "environ");
    if (environment.find(std::string("WINEPREFIX=") + prefix + '\0') != std::string::npos) return it->path();
  }
  return std::nullopt;
}

void printCost(const char* who, const Between& d, double perMinute, int threads) {
  std::printf(
      "  %-22s %8.0f wake-ups %9.3f ms CPU   (%d threads; %d came and %d went meanwhile, not counted)\n", who,
      d.switches * perMinute, d.cpuMs * perMinute, threads, d.threadsCame, d.threadsWent);
}

// This thread's context switches so far. Under Wine /proc is read through Wine's own file calls,
// which cost the same each time and are taken off below.
long switchesOfThisThread() {
  const std::string status = "\n" + readFileText(buildPath("/proc/thread-self/status"));
  return statusField(status, "voluntary_ctxt_switches") + statusField(status, "nonvoluntary_ctxt_switches");
}

// The wake-ups of one health probe of the running agent, as the launcher makes it each minute.
void probeCost(const ChildOptions& options) {
  const auto port = options.environment.find("KLV_TEST_PORT");
  const int agentPort =
      port == options.environment.end() || !port->second ? FixedValues{}.port : std::stoi(*port->second);
  constexpr int kProbes = 20;
  long probes = 0;
  long reading = 0;
  int answered = 0;
  for (int i = 0; i < kProbes; ++i) {
    const long start = switchesOfThisThread();
    const long read = switchesOfThisThread();
    std::string body;
    answered +=
        loopbackGet(agentPort, FixedValues::kHealthPath, 3s, firstBytesInto(body, 4096)).value_or(0) == 200;
    const long probed = switchesOfThisThread();
    reading += read - start;
    probes += probed - read;
  }
  std::printf(
      "  one health probe: %.1f wake-ups of the probing thread (%d of %d answered 200), the launcher "
      "makes one a minute\n",
      static_cast<double>(probes - reading) / kProbes, answered, kProbes);
}

void idleCost(const char* subject, const LauncherSandbox& box, const ChildOptions& options,
              int secondsToWatch) {
  writeFileText(box.agentDir() / "app" / "fake-agent.txt", "health=200\n");
  ChildProcess launcher(options);
  if (!eventually([&] { return box.agentStarts().size() == 1; }, 60s)) {
    std::printf("idle: the agent did not start\n");
    return;
  }
  // The agent answers its first readiness probe, a second after its start: then only the waits
  // are left.
  std::this_thread::sleep_for(5s);
  const std::optional<fs::path> launcherProc = linuxProcFolder(launcher.pid());
  const std::optional<fs::path> agentProc = linuxProcFolder(box.agentStarts().at(0));
  const std::optional<fs::path> server = wineServerFolder();
  if (!launcherProc || !agentProc) {
    std::printf("idle: no /proc folder of the launcher or its agent\n");
    return;
  }
  // Under Wine the children are Wine's processes of the agent and its console, not a guard.
  const std::vector<fs::path> helpers =
      server ? std::vector<fs::path>{} : helperFolders(*launcherProc, box.agentStarts().at(0));
  const ProcessFigures l0 = figuresOf(*launcherProc), a0 = figuresOf(*agentProc);
  const ProcessFigures s0 = server ? figuresOf(*server) : ProcessFigures{};
  std::vector<ProcessFigures> h0;
  for (const fs::path& helper : helpers) h0.push_back(figuresOf(helper));
  std::this_thread::sleep_for(std::chrono::seconds(secondsToWatch));
  const ProcessFigures l1 = figuresOf(*launcherProc), a1 = figuresOf(*agentProc);
  const ProcessFigures s1 = server ? figuresOf(*server) : ProcessFigures{};
  const double perMinute = 60.0 / secondsToWatch;
  const Between launcherCost = between(l0, l1);

  std::printf("idle %s, over %d s, per minute:\n", subject, secondsToWatch);
  printCost("launcher", launcherCost, perMinute, static_cast<int>(l1.threads.size()));
  printCost("its idle agent", between(a0, a1), perMinute, static_cast<int>(a1.threads.size()));
  for (std::size_t i = 0; i < helpers.size(); ++i) {
    const ProcessFigures h1 = figuresOf(helpers[i]);
    printCost("its guard process", between(h0[i], h1), perMinute, static_cast<int>(h1.threads.size()));
  }
  if (server) printCost("the Wine server", between(s0, s1), perMinute, static_cast<int>(s1.threads.size()));
  probeCost(options);
  std::printf("  launcher resident memory %ld KiB, of it private (anonymous) %ld KiB\n", l1.residentKiB,
              l1.anonymousKiB);
  // The memory goal is the host's: under Wine the process holds Wine's own libraries too.
  const char* memory = server ? "not judged" : l1.residentKiB < kResidentGoalKiB ? "met" : "MISSED";
  std::printf("  goals: at most %.0f wake-ups and %.0f ms CPU a minute, under %ld KiB resident: %s, %s, %s\n",
              kWakeUpGoal, kCpuGoalMs, kResidentGoalKiB,
              launcherCost.switches * perMinute <= kWakeUpGoal ? "met" : "MISSED",
              launcherCost.cpuMs * perMinute <= kCpuGoalMs ? "met" : "MISSED", memory);
  launcher.endSession();
  launcher.wait(30s);
}

// The launcher as installed, without an update source: the agent's probes alone.
void idleWithoutUpdates(int secondsToWatch) {
  LauncherSandbox box;
  idleCost("without an update source", box, box.options(), secondsToWatch);
}

// After an update check, which on Windows loads the system's HTTP client for good (on Linux it runs
// in a helper process that ends with it): the test build, told of a version list on a loopback
// server that answers 503 at once.
void idleAfterACheck(int secondsToWatch) {
  LauncherSandbox box(builtUpdateLauncher());
  LoopbackServer list;
  list.answer(httpAnswer(503, ""));
  ChildOptions options = box.options();
  options.environment["KLV_TEST_VERSION_LIST_URL"] =
      "http://127.0.0.1:" + std::to_string(list.port()) + "/latest.json";
  options.environment["KLV_TEST_UPDATE_PUBLIC_KEY"] = std::string(43, 'A') + "=";
  options.environment["KLV_TEST_FIRST_UPDATE_DELAY_MS"] = "100";
  idleCost("after an update check", box, options, secondsToWatch);
  if (list.requests() != 1) std::printf("  (the list was asked for %d times, not once)\n", list.requests());
}

void printSpread(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%s: median %.2f ms, worst %.2f ms over %zu\n", what, ms[ms.size() / 2], ms.back(), ms.size());
}

// From the end of the session to the end of the launcher's process, with its agent running.
void quitTimes(int rounds) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    LauncherSandbox box;
    writeFileText(box.agentDir() / "app" / "fake-agent.txt", "health=200\n");
    ChildProcess launcher(box.options());
    if (!eventually([&] { return box.agentStarts().size() == 1; }, 60s)) {
      std::printf("quit: the agent did not start\n");
      return;
    }
    const auto asked = Steady::now();
    launcher.endSession();
    if (!launcher.wait(30s)) {
      std::printf("quit: the launcher did not end within 30 s\n");
      return;
    }
    ms.push_back(milliseconds(Steady::now() - asked));
  }
  printSpread("quit to process end", ms);
}

// From a stop to the end of the pause that it wakes: an hour's pause on the system's clock.
void stopTimes(int rounds) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    TaskGroup tasks;
    std::promise<void> pausing;
    std::promise<Steady::time_point> paused;
    std::future<Steady::time_point> ended = paused.get_future();
    tasks.start([&](StopToken token) {
      pausing.set_value();
      systemClock().pauseFor(token, 1h);
      paused.set_value(Steady::now());
    });
    pausing.get_future().wait();
    std::this_thread::sleep_for(5ms);  // into the wait
    const auto asked = Steady::now();
    tasks.requestStop();
    ms.push_back(milliseconds(ended.get() - asked));
  }
  printSpread("stop to wait end", ms);
}

}  // namespace

int main() {
  idleWithoutUpdates(setting("IDLE_SECONDS", 60));
  idleAfterACheck(setting("IDLE_SECONDS", 60));
  quitTimes(setting("QUIT_ROUNDS", 100));
  stopTimes(100);
}
