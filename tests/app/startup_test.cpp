// Start-up of the real launcher, run as a process in a temporary home.
#include <gtest/gtest.h>

#include <iomanip>
#include <regex>
#include <sstream>
#include <thread>

#include "support/agent_installation.h"
#include "support/launcher_sandbox.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string regexEscape(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// A whole start line: local date and time, then the start message.
std::regex startLine(const fs::path& agentDir, const std::string& dataDir, bool portable) {
  // The tests compare with regex_match, which needs the whole line to fit, so extra text before
  // the date or after true or false fails. The data folder comes as text because one test expects
  // a relative name here.
  return std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Start 1\.0\.0, Agent-Ordner )" +
                    regexEscape(pathText(agentDir)) + ", Daten " + regexEscape(dataDir) + ", portable " +
                    (portable ? "true" : "false"));
}

// The log keeps the lines of earlier runs, so the count grows with each launcher that starts on
// the same log.
std::vector<std::string> startLines(const fs::path& log) {
  std::vector<std::string> found;
  for (const std::string& line : fileLines(log))
    if (line.find(" Start ") != std::string::npos) found.push_back(line);
  return found;
}

// The blank after the word matters: the start line contains "Agent-Ordner", which must not count
// as a line about the agent.
std::vector<std::string> agentLines(const fs::path& log) {
  std::vector<std::string> found;
  for (const std::string& line : fileLines(log))
    if (line.find(" Agent ") != std::string::npos) found.push_back(line);
  return found;
}

// Starts the launcher and waits until its start line count in the log reaches count.
std::unique_ptr<ChildProcess> startLauncher(const ChildOptions& options, const fs::path& log,
                                            std::size_t count = 1) {
  auto child = std::make_unique<ChildProcess>(options);
  // The count is a total over the whole log, not over this launcher's lines. The checks are EXPECT
  // because ASSERT cannot be used in a function that returns a value; the child is handed back
  // even when a wait fails.
  EXPECT_TRUE(eventually([&] { return startLines(log).size() >= count; })) << "no start line in " << log;
  // The agent is tied to the launcher once it runs; a launcher ended while it is still starting
  // the agent may leave it behind.
  EXPECT_TRUE(eventually([&] { return agentLines(log).size() >= count; })) << "no agent started";
  return child;
}

// The wait gives no value for a process that is still running, so a launcher that hangs fails here
// just as one with another exit code does.
void endLauncher(ChildProcess& child) {
  child.endSession();
  EXPECT_EQ(child.wait(30s), std::optional<int>(0));
}

std::string quoted(const fs::path& path) {
  std::string text = pathText(path);
  text.insert(text.begin(), '"');
  text.push_back('"');
  return text;
}

// Those of the processes that still run.
std::vector<long> alive(const std::vector<long>& pids) {
  // The order of the given list is kept, so a caller can compare the result with its own list to
  // say that all of them still run. It is a snapshot, which is why callers waiting for an end call
  // it again and again.
  std::vector<long> running;
  std::copy_if(pids.begin(), pids.end(), std::back_inserter(running),
               [](long pid) { return processAlive(pid); });
  return running;
}

std::string pidList(const std::vector<long>& pids) {
  std::string text;
  for (long pid : pids) text += (text.empty() ? "" : " ") + std::to_string(pid);
  return text;
}

// Matched against the whole file, so not even a line break may follow the brace. The time begins
// after the 14 characters of {"first_run":" and is 20 characters long, which is how the first test
// cuts it out.
const std::regex kMarker(R"(\{"first_run":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"\})");

}  // namespace

TEST(StartUp, FirstRunPerUserCreatesFoldersMarkerAutostartAndStartLine) {
  // Declared before the child, the sandbox is destroyed after it, here and in the other tests.
  LauncherSandbox box;
  fs::path dataDir = box.perUserDataDir();
  fs::path log = dataDir / "logs" / "launcher.log";
  auto before = std::chrono::system_clock::now();
  auto child = startLauncher(box.options(), log);

  EXPECT_TRUE(fs::is_directory(dataDir / "logs"));
  EXPECT_TRUE(fs::is_directory(dataDir / "data"));
  std::string marker = readFileText(dataDir / "launcher.json");
  EXPECT_TRUE(std::regex_match(marker, kMarker)) << marker;
  // The marker's time is UTC, whole seconds, taken during this run.
  std::string stamp = marker.substr(14, 20);
  std::tm tm{};
  std::istringstream(stamp) >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%SZ");
  // get_time counts years from 1900 and months from 0, hence the two corrections. Adding the hours
  // to a sys_days value keeps the sum in UTC, whereas mktime would read the fields as local time.
  auto written = std::chrono::sys_days(std::chrono::year(tm.tm_year + 1900) / (tm.tm_mon + 1) / tm.tm_mday) +
                 std::chrono::hours(tm.tm_hour) + std::chrono::minutes(tm.tm_min) +
                 std::chrono::seconds(tm.tm_sec);
  // The earlier moment is cut to whole seconds as the marker is: a run begun at 10.7 s may rightly
  // write 10 s, which would otherwise look too early.
  EXPECT_GE(written, std::chrono::floor<std::chrono::seconds>(before));
  EXPECT_LE(written, std::chrono::system_clock::now());

  EXPECT_EQ(box.autostartCommand(), quoted(box.launcherPath()));
  std::vector<std::string> lines = startLines(log);
  // An ASSERT, because lines[0] is read next and must exist.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], startLine(box.agentDir(), pathText(dataDir), false))) << lines[0];
  // The closing line break lets a later run's first line begin on a line of its own.
  EXPECT_EQ(readFileText(log).back(), '\n');
  endLauncher(*child);
}

// The mere existence of portable.txt beside the executable switches the mode, so an empty file and
// a folder must act alike. The marker is still written, but into the data folder there.
TEST(StartUp, PortableModeKeepsEverythingBesideTheExecutable) {
  for (bool asFolder : {false, true}) {
    SCOPED_TRACE(asFolder ? "portable.txt is a folder" : "portable.txt is an empty file");
    LauncherSandbox box;
    if (asFolder) {
      fs::create_directory(box.agentDir() / "portable.txt");
    } else {
      writeFileText(box.agentDir() / "portable.txt", "");
    }
    fs::path dataDir = box.agentDir() / "data";
    fs::path log = dataDir / "logs" / "launcher.log";
    auto child = startLauncher(box.options(), log);

    EXPECT_TRUE(fs::is_directory(dataDir / "data"));
    EXPECT_TRUE(std::regex_match(readFileText(dataDir / "launcher.json"), kMarker));
    // Even an empty per-user folder would be a trace outside the portable one, and although this
    // is a first run, no autostart entry may appear.
    EXPECT_FALSE(fs::exists(box.perUserDataDir()));
    EXPECT_EQ(box.autostartCommand(), std::nullopt);
    std::vector<std::string> lines = startLines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], startLine(box.agentDir(), pathText(dataDir), true))) << lines[0];
    endLauncher(*child);
  }
}

// Only the marker's presence decides, not its content. An empty one must stay empty, and the
// launcher must not register autostart.
TEST(StartUp, AnExistingMarkerEvenEmptyMeansNoFirstRun) {
  LauncherSandbox box;
  fs::path dataDir = box.perUserDataDir();
  writeFileText(dataDir / "launcher.json", "");
  auto child = startLauncher(box.options(), dataDir / "logs" / "launcher.log");
  EXPECT_EQ(readFileText(dataDir / "launcher.json"), "");
  EXPECT_EQ(box.autostartCommand(), std::nullopt);
  endLauncher(*child);
}

TEST(StartUp, LaterRunsAppendToTheLogAndNeverRewriteTheMarker) {
  LauncherSandbox box;
  fs::path dataDir = box.perUserDataDir();
  fs::path log = dataDir / "logs" / "launcher.log";
  // This line lacks the word " Start ", so it does not add to the counts the waits below rely on.
  writeFileText(log, "2020/01/01 00:00:00 an earlier run\n");

  auto first = startLauncher(box.options(), log, 1);
  endLauncher(*first);
  std::string marker = readFileText(dataDir / "launcher.json");
  // The first run registered autostart. Removing the entry, as a user might, shows whether a later
  // run puts it back.
  box.removeAutostart();
  std::this_thread::sleep_for(1100ms);  // a rewritten marker would show another second

  // The first run's lines are still in the log, so the count must be 2; with 1 the wait would be
  // over before the second launcher had written anything.
  auto second = startLauncher(box.options(), log, 2);
  endLauncher(*second);
  EXPECT_EQ(readFileText(dataDir / "launcher.json"), marker);
  EXPECT_EQ(box.autostartCommand(), std::nullopt);
  EXPECT_EQ(fileLines(log).at(0), "2020/01/01 00:00:00 an earlier run");
  std::vector<std::string> lines = startLines(log);
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines)
    EXPECT_TRUE(std::regex_match(line, startLine(box.agentDir(), pathText(dataDir), false))) << line;
}

TEST(StartUp, ALogThatCannotBeOpenedSendsLinesToStandardError) {
  LauncherSandbox box;
  fs::path dataDir = box.perUserDataDir();
  // A folder in the log file's place makes opening it fail on every platform, without touching
  // permissions.
  fs::create_directories(dataDir / "logs" / "launcher.log");
  ChildOptions options = box.options();
  options.standardError = box.root / "stderr.txt";
  ChildProcess child(options);
  EXPECT_TRUE(eventually([&] { return startLines(options.standardError).size() == 1; }));
  EXPECT_TRUE(eventually([&] { return agentLines(options.standardError).size() == 1; }));
  EXPECT_TRUE(std::regex_match(startLines(options.standardError).at(0),
                               startLine(box.agentDir(), pathText(dataDir), false)));
  // The launcher must leave the folder as it is, and the failed log must not keep the first run
  // from writing its marker.
  EXPECT_TRUE(fs::is_directory(dataDir / "logs" / "launcher.log"));
  EXPECT_TRUE(std::regex_match(readFileText(dataDir / "launcher.json"), kMarker));
  endLauncher(child);
}

TEST(StartUp, WithoutADataFolderVariableTheDataFolderIsRelative) {
  LauncherSandbox box;
  ChildOptions options = box.options();
  // This changes the options of the child, so it has to come before the start. The launcher then
  // uses a relative folder, which the test looks for under the sandbox's working folder, while the
  // start line shows the bare relative name.
  box.unsetDataVariables(options);
  fs::path log = box.workDir() / "Kelvarine" / "logs" / "launcher.log";
  auto child = startLauncher(options, log);
  std::vector<std::string> lines = startLines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], startLine(box.agentDir(), "Kelvarine", false))) << lines[0];
  EXPECT_TRUE(fs::is_directory(box.workDir() / "Kelvarine" / "data"));
  endLauncher(*child);
}

TEST(StartUp, ASecondInstanceOpensTheConsoleAndEndsQuietly) {
  LauncherSandbox box;
  fs::path log = box.perUserDataDir() / "logs" / "launcher.log";
  auto first = startLauncher(box.options(), log);
  // Waiting for the agent's line puts the first launcher's start behind it before the log is
  // copied for comparison.
  ASSERT_TRUE(eventually([&] { return readFileText(log).find(" gestartet (pid ") != std::string::npos; }));
  std::string logBefore = readFileText(log);

  ChildProcess second(box.options());
  EXPECT_EQ(second.wait(30s), std::optional<int>(0));
  // The opened address may be recorded only after the second launcher has ended, so it is polled
  // for.
  EXPECT_TRUE(eventually([&] { return !box.opened.targets().empty(); }, 10s));
  std::vector<std::string> opened = box.opened.targets();
  ASSERT_EQ(opened.size(), 1u);
  // The Windows shell may add the root path's slash.
  EXPECT_TRUE(opened[0] == "http://localhost:8090" || opened[0] == "http://localhost:8090/") << opened[0];
  // The first launcher may log on meanwhile; the second adds nothing.
  EXPECT_TRUE(readFileText(log).starts_with(logBefore));
  EXPECT_EQ(startLines(log).size(), 1u);
  // A wait of 0 ms only asks: no value means the process still runs.
  EXPECT_EQ(first->wait(0ms), std::nullopt) << "the first launcher must go on";
  endLauncher(*first);
}

TEST(StartUp, TheAgentRunsWithTheLauncherAndEndsWithItHoweverItEnds) {
  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "launcher killed" : "session ended");
    LauncherSandbox box;
    // Tells the fake agent to start a child of its own, so the test covers a process the launcher
    // did not start directly.
    writeFileText(box.agentDir() / "app" / "fake-agent.txt", "child=1\n");
    fs::path log = box.perUserDataDir() / "logs" / "launcher.log";
    auto launcher = startLauncher(box.options(), log);
    // The agent's start is recorded apart from its child's pid file, so both are awaited before
    // either pid is read.
    ASSERT_TRUE(eventually(
        [&] { return box.agentStarts().size() == 1 && fs::exists(box.agentDir() / "app" / "child.pid"); }));
    long agent = box.agentStarts().at(0);
    long child = std::stol(readFileText(box.agentDir() / "app" / "child.pid"));
    // Without these two checks, the later wait for both to be gone would also pass if they had
    // never run.
    ASSERT_TRUE(processAlive(agent));
    ASSERT_TRUE(processAlive(child));
    std::vector<std::string> lines = agentLines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(" Agent 1.0.0 gestartet (pid " + std::to_string(agent) + ")")) << lines[0];

    if (hard) {
      // A killed launcher runs no clean-up of its own, so the agent and its child must end by the
      // way they are tied to it. Its exit code says nothing here and is not compared.
      launcher->kill();
      launcher->wait(10s);
    } else {
      endLauncher(*launcher);
    }
    EXPECT_TRUE(eventually([&] { return !processAlive(agent) && !processAlive(child); }));
    EXPECT_EQ(agentLines(log).size(), 1u) << "no restart after the launcher's end";
  }
}

TEST(StartUp, NoProcessOfARunOutlivesItsRestartNorTheLauncherKilledHard) {
  // Each agent starts a child that shares its output and then fails, twenty times; the agent of
  // the twentieth restart runs on with its child. The test build restarts after 10 ms.
  LauncherSandbox box(builtUpdateLauncher());
  writeFileText(box.agentDir() / "app" / "fake-agent.txt", "child=1\nexit=3\nexit_starts=20\n");
  ChildOptions options = box.options();
  options.environment["KLV_TEST_RESTART_PAUSE_MS"] = "10";
  ChildProcess launcher(options);
  // Twenty failing starts and the one that runs on make 21, each with one child, so 21 pids are
  // expected in both lists.
  ASSERT_TRUE(
      eventually([&] { return box.agentStarts().size() == 21 && box.agentChildren().size() == 21; }, 60s));
  std::vector<long> agents = box.agentStarts();
  std::vector<long> children = box.agentChildren();
  const std::vector<long> lastRun = {agents.back(), children.back()};
  // All but the last of each list: 20 agents and 20 children, 40 processes that must be gone while
  // the last pair still runs.
  std::vector<long> earlierRuns(agents.begin(), agents.end() - 1);
  earlierRuns.insert(earlierRuns.end(), children.begin(), children.end() - 1);
  std::vector<long> everyRun = earlierRuns;
  everyRun.insert(everyRun.end(), lastRun.begin(), lastRun.end());

  EXPECT_TRUE(eventually([&] { return alive(earlierRuns).empty(); }))
      << "left: " << pidList(alive(earlierRuns));
  // The clean-up after a failed run must not reach the run that follows it.
  EXPECT_EQ(alive(lastRun), lastRun);

  launcher.kill();
  ASSERT_TRUE(launcher.wait(30s).has_value());
  EXPECT_TRUE(eventually([&] { return alive(everyRun).empty(); })) << "left: " << pidList(alive(everyRun));
  // Checked after the kill, so a count above 21 would mean that something still restarts agents
  // without the launcher.
  EXPECT_EQ(box.agentStarts().size(), 21u) << "no start after the launcher's end";
}
