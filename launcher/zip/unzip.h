#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

// Writes every entry of a ZIP archive below destination, in the order of its central directory,
// creating folders as entries need them. No entry is written outside destination: such a name
// stops the extraction with "ungültiger Pfad im ZIP". A file entry is cut after fileLimit bytes,
// unverified then. Nothing is rolled back: on a failure the entries before the failing one stay.
[[nodiscard]] Result<void> unzip(const std::string& archive, const std::string& destination, std::int64_t fileLimit);
