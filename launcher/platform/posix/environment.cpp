/*
 * Reads the process's environment and derives the per-user data folder from it.
 */
#include "platform/environment.h"

#include <cstdlib>

#include "platform/native_paths.h"

extern char** environ;

// Tells an unset variable, which gives nothing, from one set to an empty text. The value is
// copied, so later changes to the environment do not reach it.
std::optional<std::string> getEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> environmentList() {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

std::string perUserDataDir() {
  // The XDG base folder convention: $XDG_DATA_HOME, else ~/.local/share.
  std::string dataHome = getEnv("XDG_DATA_HOME").value_or("");
  // A variable set but empty counts as unset here.
  if (dataHome.empty()) {
    std::string home = getEnv("HOME").value_or("");
    if (!home.empty()) dataHome = joinPath({home, ".local", "share"});
  }
  return joinPath({dataHome, "Kelvarine"});
}
