#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "support/child_process.h"

// What the tests of a misbehaving world need of the system they run on.

// The small file system that tests/e2e/with_small_disk.sh mounted for this test program, as the
// program opens it; none when no mount namespace could be made (KLV_NO_SMALL_DISK says why).
std::optional<std::filesystem::path> smallDisk();
std::string whyNoSmallDisk();

// Points the launcher's per-user data folder into parent; gives the data folder.
std::filesystem::path placeDataFolder(ChildOptions& options, const std::filesystem::path& parent);

// The system's own text of a full disk.
std::string diskFullMessage();
