#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

// Creates a file that only its owner may read and write (0600) and writes all of bytes; a file
// or link of that name already there is left alone and is an error. A file that cannot be
// written whole is removed again.
[[nodiscard]] Result<void> createOwnerOnlyFile(const std::string& path, std::string_view bytes);
