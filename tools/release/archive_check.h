#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "core/fixed_values.h"

// Whether the launcher would install the archive of size bytes as version and start it: it
// reads no more of an archive than the launcher downloads, extracts it as the launcher does,
// with the launcher's rules and limits, into a scratch folder, and reads the version there as
// the launcher does. The error names the reason.
[[nodiscard]] Result<void> checkArchive(const FixedValues& fixed, const std::string& archive,
                                        std::int64_t size, const std::string& version);
