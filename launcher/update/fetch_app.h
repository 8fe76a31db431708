#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "core/fixed_values.h"

// Installs one announced version into target: downloads the archive at zipURL beside the target,
// proves it by its length (when size is 1 or more) and its SHA-256 digest (hexadecimal, either
// case), extracts it into target + ".tmp", checks that the package there reports version, and
// only then puts it in place of target. Until that last step an existing target is untouched;
// the downloaded archive never outlives the call.
[[nodiscard]] Result<void> fetchApp(const FixedValues& fixed, const std::string& version, const std::string& zipURL,
                const std::string& sha256, std::int64_t size, const std::string& target);
