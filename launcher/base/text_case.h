#pragma once

#include <string>
#include <string_view>

// The launcher's three ways of comparing letters without regard to case, side by side:
// - lowerCase: the letters A to Z made lower case, every other byte (UTF-8 included) as it is.
//   Host names, schemes, header names and hexadecimal digests compare this way, whatever the
//   user's locale.
// - equalFold: simple case folding of whole characters, which also matches the Kelvin sign with
//   "k" and the long s with "s": the names of a JSON record's members compare this way, and so
//   do digests given in a version list.
// - foldCase (zip/windows_names.h): each character in the simple upper-case form by which Windows
//   compares file names, from the table generated for that purpose; it stays with the ZIP names
//   it serves.

// The text with the letters A to Z made lower case; every other byte, UTF-8 included, as it is.
std::string lowerCase(std::string_view text);

// Whether two texts are equal under simple case folding: character by character, the letters A
// to Z as a to z, U+212A (Kelvin sign) as "k" and U+017F (long s) as "s"; bytes that are not
// UTF-8 compare as they are.
bool equalFold(std::string_view a, std::string_view b);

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
