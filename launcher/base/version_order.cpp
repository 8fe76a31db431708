/*
 * Orders dotted version numbers as numbers, not as text: both are cut at their dots, each piece
 * becomes a clamped integer, and the first unequal pair decides, so 1.10 is newer than 1.9.
 */
#include "base/version_order.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// One component's value: an optional sign and at least one digit, or else 0.
std::int64_t componentValue(std::string_view c) {
  bool negative = false;
  if (!c.empty() && (c[0] == '+' || c[0] == '-')) {
    negative = c[0] == '-';
    c.remove_prefix(1);
  }
  if (c.empty()) return 0;
  constexpr std::uint64_t kMaxMagnitude =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  std::uint64_t magnitude = 0;
  for (char ch : c) {
    if (ch < '0' || ch > '9') return 0;
    auto digit = static_cast<std::uint64_t>(ch - '0');
    // Testing before multiplying keeps the unsigned value from wrapping. 922337203685477580
    // followed by 8 gives exactly 2^63; followed by 9 it exceeds (2^63 - 9) / 10 and is held at
    // 2^63.
    magnitude = magnitude > (kMaxMagnitude - digit) / 10 ? kMaxMagnitude : magnitude * 10 + digit;
  }
  // A magnitude of 2^63 has no positive int64_t counterpart to negate, so the minimum is given
  // directly.
  if (negative)
    return magnitude == kMaxMagnitude ? std::numeric_limits<std::int64_t>::min()
                                      : -static_cast<std::int64_t>(magnitude);
  return magnitude >= kMaxMagnitude ? std::numeric_limits<std::int64_t>::max()
                                    : static_cast<std::int64_t>(magnitude);
}

// The pieces are views into v's text, which must outlive them. Empty text gives one empty piece,
// and "1." gives "1" and "".
std::vector<std::string_view> components(std::string_view v) {
  std::vector<std::string_view> out;
  for (;;) {
    std::size_t dot = v.find('.');
    out.push_back(v.substr(0, dot));
    if (dot == std::string_view::npos) return out;
    v.remove_prefix(dot + 1);
  }
}

}  // namespace

bool newer(std::string_view a, std::string_view b) {
  if (b.empty()) return !a.empty();
  std::vector<std::string_view> ca = components(a);
  std::vector<std::string_view> cb = components(b);
  for (std::size_t i = 0; i < std::max(ca.size(), cb.size()); ++i) {
    std::int64_t va = i < ca.size() ? componentValue(ca[i]) : 0;
    std::int64_t vb = i < cb.size() ? componentValue(cb[i]) : 0;
    if (va != vb) return va > vb;
  }
  return false;
}
