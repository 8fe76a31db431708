#pragma once

#include <string>
#include <string_view>

// The text with the letters A to Z made lower case; every other byte, UTF-8 included, as it is.
// Host names, schemes and header names compare this way whatever the user's locale.
std::string lowerCase(std::string_view text);

// The text without the blanks and tabs around it.
std::string_view trimmed(std::string_view text);
