// Restarts the agent many times with a real launcher process (the test build, which pauses 10 ms
// before each restart) and prints what the launcher holds after the first few restarts and after
// all of them, and how much each figure grew:
//   processes         the launcher, its descendants (the guard) and whatever still runs in the
//                     process groups of its agents: the run in progress and any earlier one
//   file descriptors, threads and private memory (Private_Dirty + Private_Clean) of the launcher
// Each agent starts a child that shares its output, prints a line and ends. Both readings are
// taken while an agent that does not end runs with its child, so that both hold one run in
// progress, once the launcher has probed that agent and settled.
// Goal: no growth at all, and under 1 MiB of memory.
// Run with: make bench   (SOAK_RESTARTS=1000 by default)
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/bench_support.h"
#include "bench/process_census.h"
#include "support/agent_installation.h"
#include "support/launcher_sandbox.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kWarmUpRestarts = 20;
constexpr long kMemoryGoalKiB = 1024;

struct Reading {
  ProcessCensus census;
  ProcessResources launcher;
};

int soakRestarts() { return std::getenv("SOAK_RESTARTS") ? std::atoi(std::getenv("SOAK_RESTARTS")) : 1000; }

// Every agent ends, after its child started, until the agent of start number heldStart, which
// runs until it is killed. Replaced whole, so that no agent reads half of it.
void behave(const LauncherSandbox& box, std::size_t heldStart) {
  const fs::path file = box.agentDir() / "app" / "fake-agent.txt";
  writeFileText(fs::path(file) += ".new",
                "child=1\nstdout=up\\n\nexit=0\nexit_starts=" + std::to_string(heldStart - 1) + "\n");
  fs::rename(fs::path(file) += ".new", file);
}

// Waits until the agent of start number heldStart runs with its child and the launcher has
// logged its start.
void awaitHeldRun(const LauncherSandbox& box, std::size_t heldStart, std::chrono::milliseconds patience) {
  const fs::path log = box.perUserDataDir() / "logs" / "launcher.log";
  bool held = eventually(
      [&] {
        std::vector<long> agents = box.agentStarts();
        if (agents.size() != heldStart) return agents.size() > heldStart;
        return box.agentChildren().size() == heldStart &&
               readFileText(log).find("(pid " + std::to_string(agents.back()) + ")") != std::string::npos;
      },
      patience);
  if (!held || box.agentStarts().size() != heldStart) {
    std::fprintf(stderr, "soak: start %zu never came to run (%zu starts)\n", heldStart,
                 box.agentStarts().size());
    std::exit(1);
  }
}

// Waits until the launcher has probed the held agent's health, which loads libcurl (some MiB that
// the launcher keeps from then on; the runs that end at once are never probed), and a second more.
void settle(const ChildProcess& launcher) {
  if (!eventually([&] { return mapsFile(launcher.pid(), "libcurl"); }))
    std::fprintf(stderr, "soak: the launcher made no health probe\n");
  std::this_thread::sleep_for(1s);
}

Reading readingOf(const ChildProcess& launcher, const LauncherSandbox& box) {
  return {takeCensus(launcher.pid(), box.agentStarts()), resourcesOf(launcher.pid())};
}

void printRow(const char* what, long first, long last) {
  std::printf("  %-22s %12ld %12ld %+8ld\n", what, first, last, last - first);
}

void printReadings(const Reading& first, const Reading& last, int restarts) {
  std::printf("  %-22s %12d %12d %8s\n", "after restarts", kWarmUpRestarts, kWarmUpRestarts + restarts,
              "growth");
  printRow("live processes", first.census.processes(), last.census.processes());
  printRow("  launcher", first.census.launcher, last.census.launcher);
  printRow("  guard", first.census.helpers, last.census.helpers);
  printRow("  run in progress", first.census.currentRun, last.census.currentRun);
  printRow("  earlier runs", first.census.earlierRuns, last.census.earlierRuns);
  printRow("zombies", first.census.zombies, last.census.zombies);
  printRow("file descriptors", first.launcher.fileDescriptors, last.launcher.fileDescriptors);
  printRow("threads", first.launcher.threads, last.launcher.threads);
  printRow("private memory (KiB)", first.launcher.privateKiB(), last.launcher.privateKiB());
  printRow("  written (dirty)", first.launcher.privateDirtyKiB, last.launcher.privateDirtyKiB);
  printRow("  file pages (clean)", first.launcher.privateCleanKiB, last.launcher.privateCleanKiB);
}

// Memory is judged by the pages the launcher wrote: its private file pages change by megabytes
// as other programs map the same libraries (libcurl, OpenSSL) or stop, whatever the launcher does.
void printVerdict(const Reading& first, const Reading& last) {
  std::string grown;
  auto check = [&](const char* what, bool grew) {
    if (grew) grown += std::string(grown.empty() ? "" : ", ") + what;
  };
  long written = last.launcher.privateDirtyKiB - first.launcher.privateDirtyKiB;
  check("processes", last.census.processes() > first.census.processes());
  check("zombies", last.census.zombies > first.census.zombies);
  check("file descriptors", last.launcher.fileDescriptors > first.launcher.fileDescriptors);
  check("threads", last.launcher.threads > first.launcher.threads);
  check("memory", written >= kMemoryGoalKiB);
  std::printf("verdict: %s; written memory %+ld KiB (goal: no growth, memory under %ld KiB)\n",
              grown.empty() ? "no growth" : ("GROWTH in " + grown).c_str(), written, kMemoryGoalKiB);
}

}  // namespace

int main() {
  const int restarts = soakRestarts();
  LauncherSandbox box(builtUpdateLauncher());
  ChildOptions options = box.options();
  options.environment["KLV_TEST_RESTART_PAUSE_MS"] = "10";

  std::size_t held = kWarmUpRestarts + 1;
  behave(box, held);
  ChildProcess launcher(options);
  awaitHeldRun(box, held, 60s);
  settle(launcher);
  const Reading first = readingOf(launcher, box);

  // The held agent is killed; the runs after it end by themselves until the next held one.
  long heldAgent = box.agentStarts().back();
  held += static_cast<std::size_t>(restarts);
  behave(box, held);
  auto start = BenchClock::now();
  kill(static_cast<pid_t>(heldAgent), SIGKILL);
  awaitHeldRun(box, held, std::chrono::seconds(60 + restarts));
  double took = seconds(BenchClock::now() - start);
  settle(launcher);
  const Reading last = readingOf(launcher, box);

  std::printf(
      "soak: %d restarts in %.1f s (%.1f ms each, 10 ms of it the pause) of an agent that starts a "
      "child sharing its output and ends\n",
      restarts, took, took * 1000 / restarts);
  printReadings(first, last, restarts);
  printVerdict(first, last);
  launcher.endSession();
  launcher.wait(30s);
}
