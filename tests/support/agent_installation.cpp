/*
 * Builds a throwaway agent installation on disk, hands out launcher states that point at it, and
 * reads back what runs in it left behind. The constructor lays out the runtime, the folders and
 * the base app, so a test can script the fake agent with behave() before a run and read report.txt
 * after it. The free functions write app folders and read or settle the update record in a data
 * folder.
 */
#include "support/agent_installation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <list>

#include "agent/install_record.h"
#include "agent/versions.h"
#include "core/fixed_values.h"
#include "core/launcher_log.h"
#include "core/messages.h"
#include "platform/process.h"
#include "platform/runtime_layout.h"

namespace fs = std::filesystem;

AgentInstallation::AgentInstallation() {
  fs::path node = runtime();
  fs::create_directories(node.parent_path());
  // The copy needs its parent folder to exist already; a failure throws and ends the construction.
  fs::copy_file(fakeAgentProgram(), node);
  fs::create_directories(agentDir() / "ffmpeg");
  fs::create_directories(logDir());
  fs::create_directories(dataDir() / "data");
  writeAppFolder(baseApp(), "1.0.0");
  std::ignore = processLog().openFile(pathText(launcherLog()), FixedValues{}.logLimit);
}

fs::path AgentInstallation::runtime() const { return fs::u8path(nodeProgram(pathText(agentDir()))); }

void AgentInstallation::behave(const std::string& lines, const fs::path& app) const {
  writeFileText((app.empty() ? baseApp() : app) / "fake-agent.txt", lines);
}

fs::path AgentInstallation::addVersion(const std::string& name, const std::string& version) const {
  fs::path folder = dataDir() / "app" / name;
  writeInstalledVersion(folder, version);
  return folder;
}

LauncherState& AgentInstallation::state() {
  // Shared by the whole process: the first state gets port 18100, the next 18101, even from
  // another installation.
  static std::atomic<int> nextPort{18100};
  // A list keeps references handed out earlier valid when another state is added.
  LauncherState& s = states_.emplace_back();
  s.agentDir = pathText(agentDir());
  s.dataDir = pathText(dataDir());
  s.logDir = pathText(logDir());
  s.texts = translations.at("de");
  s.fixed.port = nextPort++;
  s.fixed.probePause = std::chrono::milliseconds(50);
  s.fixed.probeCount = 20;
  s.lifecycle.open(s.dataDir);
  tieProcessTreesToLauncher();
  return s;
}

std::string recordedStage(const fs::path& dataDir, const std::string& version) {
  Result<LifecycleRecord> record = decodeLifecycle(readFileText(dataDir / kLifecycleFile));
  // An unreadable record and an unknown version both end here, so at() below finds its entry.
  if (!record || !record->versions.contains(version)) return "none";
  return stageName(record->versions.at(version).stage);
}

void settleLifecycle(LauncherState& state) {
  state.lifecycle.settle(installedVersions(state.dataDir), state.clock->wallNow(), state.clock->now());
}

std::map<std::string, std::string> AgentInstallation::report(const fs::path& app) const {
  std::map<std::string, std::string> values;
  for (const std::string& line : fileLines((app.empty() ? baseApp() : app) / "report.txt")) {
    std::size_t eq = line.find('=');
    // Only the first = splits a line: a=b=c gives a the value b=c. A repeated name keeps its last
    // value.
    if (eq != std::string::npos && !line.starts_with("env="))
      values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

std::vector<std::string> AgentInstallation::reportedEnvironment(const fs::path& app) const {
  std::vector<std::string> env;
  // Just the prefix goes: env=A=1 is returned as A=1, in the order of the report.
  for (const std::string& line : fileLines((app.empty() ? baseApp() : app) / "report.txt"))
    if (line.starts_with("env=")) env.push_back(line.substr(4));
  return env;
}

std::vector<std::string> logMessages(const fs::path& log) {
  // A line starts with the date and time, "2026-01-31 12:00:00 ".
  constexpr std::size_t kStamp = 20;
  std::vector<std::string> messages;
  // A line of 20 characters or fewer stays whole, so each line of the log still yields one
  // message.
  for (const std::string& line : fileLines(log))
    messages.push_back(line.size() > kStamp ? line.substr(kStamp) : line);
  return messages;
}

void writeAppFolder(const fs::path& folder, const std::string& version) {
  writeFileText(folder / "package.json", "{\"name\": \"agent\", \"version\": \"" + version + "\"}");
  writeFileText(folder / "src" / "server.js", "// the agent\n");
}

void writeInstalledVersion(const fs::path& folder, const std::string& version) {
  writeAppFolder(folder, version);
  Result<void> recorded = writeInstallRecord(pathText(folder), version, std::string(64, '0'));
  // Marks the running test as failed but lets it go on.
  if (!recorded) ADD_FAILURE() << recorded.error().text;
}
