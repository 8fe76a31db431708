#include "platform/win32/windows_api.h"

#include <cstdlib>

#include "e2e/world_faults.h"
#include "platform/win32/windows_error.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

// The script hands the folder over as a path of the machine that runs Wine.
std::optional<fs::path> smallDisk() {
  const char* folder = std::getenv("KLV_SMALL_DISK");
  if (folder == nullptr) return std::nullopt;
  return buildPath(folder);
}

std::string whyNoSmallDisk() {
  const char* why = std::getenv("KLV_NO_SMALL_DISK");
  return why != nullptr ? why : "the test program runs without tests/e2e/with_small_disk.sh";
}

fs::path placeDataFolder(ChildOptions& options, const fs::path& parent) {
  options.environment["LOCALAPPDATA"] = pathText(parent);
  return parent / "Kelvarine";
}

std::string diskFullMessage() {
  // The system's message alone, without the context that windowsError puts before it.
  std::string text = windowsError("", ERROR_DISK_FULL).text;
  return text.substr(text.find(": ") + 2);
}
