/*
 * Lays out a sandbox on POSIX systems and points a run's home, configuration and runtime folders
 * into its root, which is also where the autostart entry is looked up and removed.
 */
#include "support/launcher_sandbox.h"

namespace fs = std::filesystem;

LauncherSandbox::LauncherSandbox(const fs::path& launcher) {
  // The folders come first because the launcher is copied into one of them.
  fs::create_directories(agentDir());
  fs::create_directories(workDir());
  fs::create_directories(root / "runtime");
  fs::copy_file(launcher, launcherPath());
  installAgent();
  removeAutostart();
}
fs::path LauncherSandbox::launcherPath() const { return agentDir() / "launcher"; }

// This is the default data folder under HOME, which applies because options() unsets
// XDG_DATA_HOME.
fs::path LauncherSandbox::perUserDataDir() const { return root / "home/.local/share/Kelvarine"; }

ChildOptions LauncherSandbox::options() const {
  ChildOptions o;
  o.program = launcherPath();
  o.workingFolder = workDir();
  o.environment = {
      {"HOME", pathText(root / "home")},
      {"XDG_DATA_HOME", std::nullopt},
      {"XDG_CONFIG_HOME", pathText(root / "config")},
      {"XDG_RUNTIME_DIR", pathText(root / "runtime")},
      // No icon in the desktop of whoever runs the tests; a test gives a bus of its own.
      {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
  };
  return o;
}

void LauncherSandbox::unsetDataVariables(ChildOptions& o) const {
  o.environment["HOME"] = std::nullopt;
  o.environment["XDG_DATA_HOME"] = std::nullopt;
}

std::optional<std::string> LauncherSandbox::autostartCommand() const {
  fs::path entry = root / "config/autostart/kelvarine-agent.desktop";
  if (!fs::is_regular_file(entry)) return std::nullopt;
  // The five characters of the key are cut off: "Exec=/a/launcher" gives "/a/launcher".
  for (const std::string& line : fileLines(entry))
    if (line.starts_with("Exec=")) return line.substr(5);
  // An entry without an Exec line gives an empty command, which stays distinct from no entry at
  // all.
  return "";
}

void LauncherSandbox::removeAutostart() const {
  // Removing a file that does not exist is no error, so the constructor can call this on a fresh
  // sandbox.
  fs::remove(root / "config/autostart/kelvarine-agent.desktop");
}
