#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/fixed_values.h"
#include "update/held_file_retry.h"

// What an installation needs besides the announced version: the fixed values, the pause between
// tries of a file that another program holds (false once the launcher is stopping), and, for
// tests, a call after each step ("download" once the first bytes are stored, "extracting" once
// the first entry is written, "extracted",
// "recorded", "moved aside", "renamed in"), which may be empty.
struct InstallContext {
  const FixedValues& fixed;
  RetryPause pause;
  std::function<void(std::string_view step)> reached;
};

// Installs one announced version into target: downloads the archive at zipURL into
// target + ".zip.tmp", proves it by its length (when size is 1 or more) and its SHA-256 digest
// (hexadecimal, either case), extracts it into target + ".tmp" (flushed to the disk), checks that
// the package there reports version, writes the install record that marks it complete, and only
// then swaps it in for target (see swapIn). Until that last step an existing target is
// untouched; neither the downloaded archive nor a failed extraction outlives the call, unless
// the process itself ends on the way: then they are leftovers, never taken for an installed
// version.
[[nodiscard]] Result<void> fetchApp(const InstallContext& context, const std::string& version,
                                    const std::string& zipURL, const std::string& sha256, std::int64_t size,
                                    const std::string& target);
