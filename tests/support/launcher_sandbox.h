#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/opener_record.h"
#include "support/temp_folder.h"

// A temporary home for launcher runs: an installation folder (its name has a blank) holding a
// copy of the built launcher (or of another build of it) and the fake agent as its runtime and
// agent, and the user's folders, all inside one temporary folder.
class LauncherSandbox {
 public:
  explicit LauncherSandbox(const std::filesystem::path& launcher = builtLauncher());

  std::filesystem::path agentDir() const { return root / "Kelvarine Agent"; }
  std::filesystem::path launcherPath() const;
  // Where the per-user data folder lies in this sandbox.
  std::filesystem::path perUserDataDir() const;
  // The working folder of the runs.
  std::filesystem::path workDir() const { return root / "work"; }

  // The pids of the agents started so far, oldest first.
  std::vector<long> agentStarts() const;
  // The pids of the children that those agents started (the fake agent's child=), oldest first.
  std::vector<long> agentChildren() const;

  ChildOptions options() const;
  // Removes the variables that name the user's data folder from the options.
  void unsetDataVariables(ChildOptions& options) const;

  // The registered autostart command, if any: the Run value on Windows, the Exec line of the
  // autostart entry elsewhere.
  std::optional<std::string> autostartCommand() const;
  void removeAutostart() const;

  // What the launchers of this sandbox opened through the desktop's opener.
  OpenerRecord opened;

  TempFolder root;

 private:
  void installAgent() const;
};
