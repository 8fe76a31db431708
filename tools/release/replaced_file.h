#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

// Replaces the file at path with bytes in one step: they are written to a temporary file in the
// same folder, which is then renamed to path. Whoever reads path meanwhile finds the old file
// or the new one whole, never a part; on a failure the old file stays and the temporary one goes.
[[nodiscard]] Result<void> replaceFile(const std::string& path, std::string_view bytes);
