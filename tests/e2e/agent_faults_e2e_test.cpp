// A misbehaving agent, for real: the test launcher on a port of its own with the fake agent, which
// floods its output, reads an input that gives nothing, answers its health probes with silence,
// garbage or a gigabyte, or ends at once on every start. The launcher goes on as it should, keeps
// what it holds bounded and stays responsive.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/fixed_values.h"
#include "e2e/updating_launcher.h"
#include "support/agent_installation.h"
#include "support/endless_input.h"
#include "support/loopback_socket.h"
#include "support/process_usage.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

int freePort() {
  int port = 0;
  SocketHandle probe = listenOnLoopback(port);
  closeSocket(probe);
  return port;
}

// A launcher of the test build, whose agent does what fake-agent.txt says and answers its health
// probes as answer.txt says (see the fake agent).
struct MisbehavingAgent {
  MisbehavingAgent() { answer("idle"); }

  void behave(const std::string& lines) const { writeFileText(app() / "fake-agent.txt", lines); }
  // The agent reads the word again until it is whole.
  void answer(const std::string& kind) const { writeFileText(app() / "answer.txt", kind + "\n"); }

  ChildOptions options() const {
    ChildOptions o = box.options();
    o.environment["KLV_TEST_PORT"] = std::to_string(port);
    o.environment["KLV_TEST_PROBE_PAUSE_MS"] = "20";
    // A minute of probes: an agent slow to start on a loaded machine is still found ready.
    o.environment["KLV_TEST_PROBE_COUNT"] = "3000";
    return o;
  }

  fs::path app() const { return box.agentDir() / "app"; }
  fs::path logs() const { return box.perUserDataDir() / "logs"; }
  fs::path log() const { return logs() / "launcher.log"; }
  std::size_t linesWith(const std::string& part) const { return ::linesWith(log(), part).size(); }
  std::size_t requests() const { return fileLines(app() / "requests.txt").size(); }
  std::size_t requestsTo(long agent) const {
    const std::string pid = " " + std::to_string(agent);
    return std::ranges::count_if(fileLines(app() / "requests.txt"),
                                 [&](const std::string& line) { return line.ends_with(pid); });
  }
  bool consoleOpened() const { return !box.opened.targets().empty(); }

  void end(ChildProcess& launcher) const {
    launcher.endSession();
    EXPECT_EQ(launcher.wait(30s), std::optional<int>(0)) << "the launcher ends normally";
  }

  LauncherSandbox box{builtUpdateLauncher()};
  int port = freePort();
};

std::string usageText(const ProcessUsage& u) {
  std::ostringstream text;
  text << u.threads << " threads, " << u.handles << " handles, " << u.residentBytes / 1024 << " KiB resident";
  return text.str();
}

// --- A minute of flooded output ---

// The line that the flooding agent prints as its nth.
std::string floodLine(long long n) {
  char line[128];
  std::snprintf(line, sizeof line, "%lld %s job %lld: page %lld of 40 sent to the printer", n,
                n % 2 == 0 ? "out" : "err", n / 40, n % 40 + 1);
  return line;
}

std::string tailOf(const fs::path& file, std::size_t n) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size <= 0) return "";
  const std::streamoff from =
      size > static_cast<std::streamoff>(n) ? size - static_cast<std::streamoff>(n) : 0;
  in.seekg(from);
  std::string text(static_cast<std::size_t>(size - from), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

// The backup followed by the log holds the flood's last lines as the agent printed them, each
// whole and none missing, up to its end line; the backup's first line may have begun in a file
// that is gone.
void expectUnbrokenEnd(const std::string& text, long long printed) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  long long next = -1;
  long long checked = 0;
  while (std::getline(in, line)) {
    if (line.starts_with("flood end ")) {
      EXPECT_EQ(line, "flood end " + std::to_string(printed));
      EXPECT_EQ(next, printed) << "the end line follows the last line printed";
      EXPECT_FALSE(std::getline(in, line)) << "nothing after the end line";
      std::printf("flood: the last %lld lines are whole and in order\n", checked);
      return;
    }
    const long long n = next >= 0 ? next : std::atoll(line.c_str());
    if (line != floodLine(n)) {
      ADD_FAILURE() << "line " << n << " expected, found: " << line.substr(0, 120);
      return;
    }
    next = n + 1;
    ++checked;
  }
  ADD_FAILURE() << "no end line";
}

TEST(AgentFlood, AMinuteOfOutputAtFullSpeedStaysBoundedAndCostsTheLauncherLessThanTheAgent) {
  constexpr int kFloodSeconds = 60;
  MisbehavingAgent a;
  a.behave("answer=file\nflood_s=" + std::to_string(kFloodSeconds) + "\n");
  ChildOptions options = a.options();
  options.environment["KLV_TEST_AWAKE_PAUSE_MS"] = "200";
  ChildProcess launcher(options);
  ASSERT_TRUE(eventually([&] { return a.box.agentStarts().size() == 1; })) << readFileText(a.log());
  const long agent = a.box.agentStarts().front();
  const ProcessUsage launcherBefore = usageOf(launcher.pid());
  const ProcessUsage agentBefore = usageOf(agent);

  // The launcher goes about its other work meanwhile: its readiness probe opens the console, its
  // keep-awake monitor notices print jobs and logs so.
  ASSERT_TRUE(eventually([&] { return a.consoleOpened(); }, 60s)) << "the agent became ready";
  a.answer("busy");
  ASSERT_TRUE(eventually([&] { return a.linesWith("Wach halten: true") == 1; }, 60s))
      << readFileText(a.log());
  EXPECT_FALSE(fs::exists(a.app() / "flood.txt"))
      << "the keep-awake monitor answered only once the flood was over";

  ASSERT_TRUE(eventually([&] { return fs::exists(a.app() / "flood.txt"); },
                         std::chrono::seconds(kFloodSeconds) + 120s));
  const long long printed = std::stoll(readFileText(a.app() / "flood.txt"));
  const std::string endLine = "flood end " + std::to_string(printed) + "\n";
  ASSERT_TRUE(eventually([&] { return tailOf(a.logs() / "agent.log", 100).ends_with(endLine); }, 60s))
      << "the flood's end reaches agent.log";
  const ProcessUsage launcherAfter = usageOf(launcher.pid());
  const ProcessUsage agentAfter = usageOf(agent);
  a.end(launcher);

  const auto launcherCpu = launcherAfter.cpuTime - launcherBefore.cpuTime;
  const auto agentCpu = agentAfter.cpuTime - agentBefore.cpuTime;
  std::printf("flood: %lld lines in %d s; CPU time: launcher %lld ms, agent %lld ms\n", printed,
              kFloodSeconds, static_cast<long long>(launcherCpu.count()),
              static_cast<long long>(agentCpu.count()));
  EXPECT_LE(launcherCpu * 2, agentCpu)
      << "copying the output costs the launcher at most half of what printing it costs the agent";

  // One write of the log writer carries at most one read of the pipe, which never holds more than
  // 1 MiB.
  const std::int64_t bound = FixedValues{}.logLimit + kMiB;
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(a.logs())) files.insert(entry.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"agent.1.log", "agent.log", "launcher.log"}));
  ASSERT_TRUE(fs::exists(a.logs() / "agent.1.log")) << "the flood filled agent.log more than once";
  EXPECT_LE(static_cast<std::int64_t>(fs::file_size(a.logs() / "agent.log")), bound);
  EXPECT_LE(static_cast<std::int64_t>(fs::file_size(a.logs() / "agent.1.log")), bound);
  expectUnbrokenEnd(readFileText(a.logs() / "agent.1.log") + readFileText(a.logs() / "agent.log"), printed);
}

// --- An agent that reads its input ---

TEST(AgentInput, AnAgentThatReadsItsInputToTheEndOrNeverReadsItRunsAlike) {
  // The launcher's own input never ends: an agent given it would wait for it forever.
  EndlessInput input;
  struct Case {
    const char* what;
    const char* behaviour;
    bool reads;
  };
  for (const Case& c : {Case{"reads its input to the end first", "input=read\nanswer=file\n", true},
                        Case{"never reads its input", "answer=file\n", false}}) {
    SCOPED_TRACE(c.what);
    MisbehavingAgent a;
    a.behave(c.behaviour);
    ChildProcess launcher(a.options());
    EXPECT_TRUE(eventually([&] { return a.consoleOpened(); }, 60s)) << "the agent became ready";
    if (c.reads) {
      EXPECT_EQ(readFileText(a.app() / "input.txt"), "0") << "its input was empty and ended at once";
    }
    a.end(launcher);
    EXPECT_EQ(a.linesWith("Agent 1.0.0 gestartet"), 1u) << readFileText(a.log());
    EXPECT_EQ(a.linesWith("Agent beendet"), 0u) << readFileText(a.log());
  }
}

// --- Health never answered ---

// Takes every connection to a port of its own and never answers; counts them. Unlike the agent, it
// listens before the launcher starts, so that it is asked every probe.
class SilentListener {
 public:
  SilentListener() : listener_(listenOnLoopback(port_)), thread_([this] { serve(); }) {}
  ~SilentListener() {
    stopping_ = true;
    thread_.join();
    for (SocketHandle held : held_) closeSocket(held);
    closeSocket(listener_);
  }

  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  void serve() {
    while (!stopping_) {
      SocketHandle client = acceptWithin(listener_, 50ms);
      if (client == kNoSocket) continue;
      held_.push_back(client);
      ++connections_;
    }
  }

  int port_ = 0;
  SocketHandle listener_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::vector<SocketHandle> held_;
  std::thread thread_;
};

TEST(SilentHealth, TheReadinessProbeGivesUpAfterItsCountAndTheLauncherEndsNormally) {
  SilentListener health;
  MisbehavingAgent a;
  a.port = health.port();
  ChildOptions options = a.options();
  options.environment["KLV_TEST_PROBE_COUNT"] = "5";
  options.environment["KLV_TEST_PROBE_TIMEOUT_MS"] = "200";
  ChildProcess launcher(options);
  ASSERT_TRUE(eventually([&] { return health.connections() >= 5; })) << readFileText(a.log());
  // Long enough for several more probes, had the probe not given up.
  std::this_thread::sleep_for(1s);
  a.end(launcher);
  EXPECT_EQ(health.connections(), 5);
  EXPECT_FALSE(a.consoleOpened());
}

TEST(SilentHealth, TheKeepAwakeMonitorGoesOnProbingAndTheLauncherHoldsNoMoreOverManyRounds) {
  MisbehavingAgent a;
  a.behave("answer=file\n");
  a.answer("silent");
  ChildOptions options = a.options();
  options.environment["KLV_TEST_PROBE_COUNT"] = "3";
  options.environment["KLV_TEST_PROBE_TIMEOUT_MS"] = "100";
  options.environment["KLV_TEST_AWAKE_PAUSE_MS"] = "20";
  ChildProcess launcher(options);
  ASSERT_TRUE(eventually([&] { return a.requests() >= 10; })) << readFileText(a.log());
  const ProcessUsage early = usageOf(launcher.pid());
  ASSERT_TRUE(eventually([&] { return a.requests() >= 60; }, 120s)) << readFileText(a.log());
  const ProcessUsage late = usageOf(launcher.pid());
  std::printf("silent health: after 10 probes %s; after 60 probes %s\n", usageText(early).c_str(),
              usageText(late).c_str());
  EXPECT_LE(late.threads, early.threads + 1);
  EXPECT_LE(late.handles, early.handles + 8);

  // A probe that is never answered counts as no print jobs, and the monitor goes on.
  EXPECT_EQ(a.linesWith("Wach halten"), 0u) << readFileText(a.log());
  a.answer("busy");
  ASSERT_TRUE(eventually([&] { return a.linesWith("Wach halten: true") == 1; })) << readFileText(a.log());
  a.answer("silent");
  ASSERT_TRUE(eventually([&] { return a.linesWith("Wach halten: false") == 1; })) << readFileText(a.log());
  a.end(launcher);
}

// --- An agent that hangs ---

// The launcher of the test finds a hung agent after limit without an answer.
ChildOptions hangWatched(const MisbehavingAgent& a, const std::string& limitMs) {
  ChildOptions options = a.options();
  options.environment["KLV_TEST_HUNG_LIMIT_MS"] = limitMs;
  options.environment["KLV_TEST_AWAKE_PAUSE_MS"] = "100";
  options.environment["KLV_TEST_RESTART_PAUSES_MS"] = "20,20,20,20";
  return options;
}

TEST(HungAgent, AnAgentThatWasReadyAndStopsAnsweringIsRestartedWithItsWholeTree) {
  MisbehavingAgent a;
  a.behave("health=200\nchild=1\n");
  // Probes of a second within three: a healthy agent on a loaded machine is never taken for hung.
  ChildOptions options = hangWatched(a, "3000");
  options.environment["KLV_TEST_PROBE_TIMEOUT_MS"] = "1000";
  ChildProcess launcher(options);
  ASSERT_TRUE(eventually([&] { return a.consoleOpened(); }, 60s)) << readFileText(a.log());
  ASSERT_EQ(a.box.agentStarts().size(), 1u);
  const long agent = a.box.agentStarts().front();
  const long child = std::stol(readFileText(a.app() / "child.pid"));
  suspendProcess(agent);

  ASSERT_TRUE(eventually([&] { return a.box.agentStarts().size() == 2; }, 60s)) << readFileText(a.log());
  EXPECT_EQ(a.linesWith("Agent antwortet seit 3s nicht, Neustart"), 1u) << readFileText(a.log());
  EXPECT_TRUE(eventually([&] { return !processAlive(agent) && !processAlive(child); }))
      << "the hung agent and its child are gone";
  a.end(launcher);
}

TEST(HungAgent, AnAgentThatAnswersLateButAnswersIsNeverRestarted) {
  MisbehavingAgent a;
  // Each answer takes longer than the limit, but comes within the probe's time.
  a.behave("health=200\nhealth_delay_ms=2500\n");
  ChildOptions options = hangWatched(a, "1000");
  // The agent answers one request at a time: a probe may wait for another's answer before its own.
  options.environment["KLV_TEST_PROBE_TIMEOUT_MS"] = "10000";
  ChildProcess launcher(options);
  ASSERT_TRUE(eventually([&] { return a.consoleOpened(); }, 60s)) << readFileText(a.log());
  // Four slow probes of the keep-awake monitor, each past the limit had it gone unanswered.
  std::this_thread::sleep_for(4 * 2600ms);
  EXPECT_EQ(a.box.agentStarts().size(), 1u);
  EXPECT_EQ(a.linesWith("antwortet seit"), 0u) << readFileText(a.log());
  a.end(launcher);
}

// --- Health answered with garbage or a gigabyte ---

struct BadAnswer {
  const char* kind;
  bool ready;  // the readiness probe looks at the status alone
};

class BadHealthAnswer : public testing::TestWithParam<BadAnswer> {};

TEST_P(BadHealthAnswer, CountsAsNoPrintJobsAndTheLauncherGoesOnWithLittleMemory) {
  const BadAnswer& bad = GetParam();
  MisbehavingAgent a;
  a.behave("answer=file\n");
  a.answer(bad.kind);
  ChildOptions options = a.options();
  options.environment["KLV_TEST_AWAKE_PAUSE_MS"] = "20";
  ChildProcess launcher(options);
  if (bad.ready) {
    ASSERT_TRUE(eventually([&] { return a.consoleOpened(); }, 60s)) << "the agent became ready";
  }

  // Print jobs, then the bad answer, then print jobs again: each change is logged once.
  std::size_t changed = 0;
  for (const char* kind : {"busy", bad.kind, "busy"}) {
    a.answer(kind);
    ++changed;
    ASSERT_TRUE(eventually([&] { return a.linesWith("Wach halten") == changed; }, 60s))
        << readFileText(a.log());
  }
  const std::vector<std::string> changes = linesWith(a.log(), "Wach halten");
  EXPECT_TRUE(changes[0].ends_with("Wach halten: true") && changes[1].ends_with("Wach halten: false") &&
              changes[2].ends_with("Wach halten: true"))
      << readFileText(a.log());

  const ProcessUsage usage = usageOf(launcher.pid());
  std::printf("%s: the launcher's peak resident size %lld KiB\n", bad.kind,
              static_cast<long long>(usage.peakResidentBytes / 1024));
  EXPECT_LT(usage.peakResidentBytes, 100 * kMiB);
  a.end(launcher);
  EXPECT_EQ(a.consoleOpened(), bad.ready);
}

INSTANTIATE_TEST_SUITE_P(Answers, BadHealthAnswer,
                         testing::Values(BadAnswer{"random", false}, BadAnswer{"not_http", false},
                                         BadAnswer{"json_array", true}, BadAnswer{"json_text", true},
                                         BadAnswer{"huge_length", true}, BadAnswer{"huge_close", true}),
                         [](const testing::TestParamInfo<BadAnswer>& info) {
                           return std::string(info.param.kind);
                         });

// --- An agent that ends at once, forever ---

TEST(EndlessRestarts, ThePausesGrowAsTheBackOffSaysAndTheLauncherHoldsNoMoreAfterFiftyRestarts) {
  MisbehavingAgent a;
  // Five quick ends, then an agent that runs and becomes ready, so that the launcher is looked
  // at in the same state both times: one run in progress, probed.
  a.behave("answer=file\nexit=3\nexit_starts=5\n");
  ChildOptions options = a.options();
  options.environment["KLV_TEST_RESTART_PAUSES_MS"] = "2,5,15,60";
  ChildProcess launcher(options);
  auto probedRun = [&](std::size_t start) {
    const std::vector<long> starts = a.box.agentStarts();
    return starts.size() == start && a.requestsTo(starts.back()) == 1;
  };
  ASSERT_TRUE(eventually([&] { return probedRun(6); }, 60s)) << readFileText(a.log());
  const ProcessUsage early = usageOf(launcher.pid());

  a.behave("answer=file\nexit=3\nexit_starts=55\n");
  killProcess(a.box.agentStarts().back());
  ASSERT_TRUE(eventually([&] { return probedRun(56); }, 180s)) << readFileText(a.log());
  const ProcessUsage late = usageOf(launcher.pid());
  a.end(launcher);

  std::printf("restarts: after 5 %s; after 55 %s\n", usageText(early).c_str(), usageText(late).c_str());
  EXPECT_LE(late.threads, early.threads + 1);
  EXPECT_LE(late.handles, early.handles + 8);
  EXPECT_LE(late.residentBytes, early.residentBytes + 4 * kMiB);

  // The sixth run was killed; every other ended by itself with exit code 3.
  const std::vector<std::string> ends = linesWith(a.log(), "Agent beendet (");
  ASSERT_EQ(ends.size(), 55u) << readFileText(a.log());
  const std::vector<std::string> pauses = {"2ms", "5ms", "15ms", "60ms"};
  for (std::size_t i = 0; i < ends.size(); ++i) {
    SCOPED_TRACE(ends[i]);
    EXPECT_TRUE(ends[i].ends_with("), Neustart in " + pauses[std::min<std::size_t>(i, 3)]));
    if (i != 5) {
      EXPECT_NE(ends[i].find("Agent beendet (exit status 3)"), std::string::npos);
    }
  }
}

}  // namespace
