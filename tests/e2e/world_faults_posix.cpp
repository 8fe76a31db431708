/*
 * Reads what the mounting script left in the environment, and redirects the launcher's data
 * through the child's options alone, leaving this process's own environment as it is.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "e2e/world_faults.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

std::optional<fs::path> smallDisk() {
  const char* folder = std::getenv("KLV_SMALL_DISK");
  if (folder == nullptr) return std::nullopt;
  return fs::path(folder);
}

std::string whyNoSmallDisk() {
  const char* why = std::getenv("KLV_NO_SMALL_DISK");
  return why != nullptr ? why : "the test program runs without tests/e2e/with_small_disk.sh";
}

fs::path placeDataFolder(ChildOptions& options, const fs::path& parent) {
  options.environment["XDG_DATA_HOME"] = pathText(parent);
  // The folder is only named here, not created.
  return parent / "Kelvarine";
}

std::string diskFullMessage() { return std::strerror(ENOSPC); }
