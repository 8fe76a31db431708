#pragma once

#include <filesystem>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "core/launcher_state.h"
#include "support/temp_folder.h"

// A temporary installation for agent runs: the fake agent stands in for the Node.js runtime,
// beside a valid app folder of version 1.0.0, and a data folder with its log folder. The
// launcher log of the test process goes to launcher.log in the temporary folder.
class AgentInstallation {
 public:
  AgentInstallation();

  std::filesystem::path agentDir() const { return root / "agent"; }
  std::filesystem::path dataDir() const { return root / "data"; }
  std::filesystem::path logDir() const { return dataDir() / "logs"; }
  std::filesystem::path baseApp() const { return agentDir() / "app"; }
  std::filesystem::path launcherLog() const { return root / "launcher.log"; }
  std::filesystem::path runtime() const;

  // Writes what the fake agent started from this app folder does (see the fake agent).
  void behave(const std::string& lines, const std::filesystem::path& app = {}) const;
  // An installed version in the data folder.
  std::filesystem::path addVersion(const std::string& name, const std::string& version) const;

  // A fresh launcher state for these folders, with German texts, a port of its own and short
  // probes. It lives as long as the installation: its end quits its agent and joins its tasks
  // before the folders go.
  LauncherState& state();

  // What the fake agent reported about its start from this app folder.
  std::map<std::string, std::string> report(const std::filesystem::path& app = {}) const;
  std::vector<std::string> reportedEnvironment(const std::filesystem::path& app = {}) const;

  TempFolder root;

 private:
  std::list<LauncherState> states_;
};

// Settles the update record of state as at a launcher's start, over the versions installed now:
// without a record, the newest of them counts as proven.
void settleLifecycle(LauncherState& state);

// The stage of version in the update record of the data folder, as the record names it; "none"
// when the record does not name it or cannot be read.
std::string recordedStage(const std::filesystem::path& dataDir, const std::string& version);

// Writes a valid app folder: package.json with this version and src/server.js.
void writeAppFolder(const std::filesystem::path& folder, const std::string& version);

// An app folder of the given version as a complete installation leaves it in the data folder:
// with the install record that marks it complete.
void writeInstalledVersion(const std::filesystem::path& folder, const std::string& version);

// The messages of a launcher log, without their date and time, in order.
std::vector<std::string> logMessages(const std::filesystem::path& log);

// The fake agent program of this build.
std::filesystem::path fakeAgentProgram();

// Whether a process still runs; a process that has ended but not been reaped counts as gone.
bool processAlive(long pid);

// Ends a process at once; one that has ended already is left alone.
void killProcess(long pid);

// Holds every thread of a process, as a process does that hangs: it lives on and answers
// nothing, not even its connections.
void suspendProcess(long pid);
