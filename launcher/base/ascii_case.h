#pragma once

#include <string>
#include <string_view>

// The text with the letters A to Z made lower case; every other byte, UTF-8 included, as it is.
// Host names, schemes and header names compare this way whatever the user's locale.
std::string lowerCase(std::string_view text);

// The text without the blanks and tabs around it.
std::string_view trimmed(std::string_view text);

// Whether c is one of the digits 0 to 9, whatever the user's locale.
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of the hexadecimal digit c (either case), or -1 when c is none.
constexpr int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
