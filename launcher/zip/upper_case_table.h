#pragma once

#include <cstdint>
#include <span>

// A character of Unicode's Basic Multilingual Plane and its simple upper-case form.
struct UpperCasePair {
  std::uint16_t code;
  std::uint16_t upper;
};

// Every character of the plane that has an upper-case form other than itself, in the order of
// their codes: the mapping by which Windows compares file names without regard to letter case.
std::span<const UpperCasePair> upperCaseTable();
