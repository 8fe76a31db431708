#pragma once

#include <string_view>

// Whether dotted version number a is strictly newer than b. Components compare as signed 64-bit
// numbers, held at the range's limits; a component that is not an optional sign and digits
// reads as 0, and so does a missing one. Against an empty b, any non-empty a is newer.
bool newer(std::string_view a, std::string_view b);
