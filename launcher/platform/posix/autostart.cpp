/*
 * Keeps the autostart registration as a desktop entry file in the user's configuration folder; the
 * file's presence is the whole state. Reading and changing it both go through autostartPath, so
 * they agree on the place.
 */
#include "platform/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/native_paths.h"
#include "platform/posix/desktop_entry.h"

namespace {

// $XDG_CONFIG_HOME/autostart/kelvarine-agent.desktop, else the same in ~/.config.
std::optional<std::string> autostartPath() {
  std::string configHome = getEnv("XDG_CONFIG_HOME").value_or("");
  // An empty variable counts as unset.
  if (configHome.empty()) {
    std::string home = getEnv("HOME").value_or("");
    if (home.empty()) return std::nullopt;
    configHome = joinPath({home, ".config"});
  }
  return joinPath({configHome, "autostart", "kelvarine-agent.desktop"});
}

}  // namespace

bool autostartOn() {
  std::optional<std::string> path = autostartPath();
  struct stat st;
  // stat follows links, so a link to a regular file counts as on, a dangling one as off.
  return path && stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void setAutostart(bool on) {
  std::optional<std::string> path = autostartPath();
  if (!path) return;
  if (!on) {
    unlink(path->c_str());
    return;
  }
  std::optional<std::string> exe = ownExecutablePath();
  if (!exe) return;
  // Rewrites an existing entry too, so it names the executable running now.
  ignoreError(writeFile(*path, autostartDesktopEntry(*exe)));
}
