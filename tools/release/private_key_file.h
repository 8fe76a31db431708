#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

// The publisher's private key file: one line, the standard Base64 text of the key's 32-byte seed.
// Error texts name the file, never its content.

// Creates the file, readable only by its owner; an existing file is never replaced.
[[nodiscard]] Result<void> writePrivateKeyFile(const std::string& path, std::string_view privateKey);

// The 32-byte private key that the file holds.
[[nodiscard]] Result<std::string> readPrivateKeyFile(const std::string& path);
