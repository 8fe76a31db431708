#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "update/version_list.h"

// The manifest's JSON text in one line, members in the order Product, Version, Zip, Sha256,
// Size. Texts that are not UTF-8 cannot be written.
[[nodiscard]] Result<std::string> manifestText(const Manifest& m);

// The version list: the envelope of the manifest's bytes and their signature, both in standard
// Base64, ending in a line break.
std::string signedListText(std::string_view payload, std::string_view signature);
