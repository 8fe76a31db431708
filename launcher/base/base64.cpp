#include "base/base64.h"

#include <array>
#include <cstdint>

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The six-bit value of each character; -1 for characters outside the alphabet.
constexpr std::array<std::int8_t, 256> sextets = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
  return table;
}();

std::unexpected<Error> illegalAt(std::size_t offset) {
  return fail("illegal base64 data at input byte " + std::to_string(offset));
}

// The bytes of one group of four characters, of which the last `padding` were '='.
void appendGroup(const std::array<std::uint32_t, 4>& group, std::size_t padding, std::string& out) {
  std::uint32_t bits = group[0] << 18 | group[1] << 12 | group[2] << 6 | group[3];
  out.push_back(static_cast<char>(bits >> 16));
  if (padding < 2) out.push_back(static_cast<char>(bits >> 8 & 0xFF));
  if (padding < 1) out.push_back(static_cast<char>(bits & 0xFF));
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 3; ++k)
      bits = bits << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
    for (std::size_t k = 0; k < 4; ++k) out.push_back(k <= n ? alphabet[bits >> (18 - 6 * k) & 0x3F] : '=');
  }
  return out;
}

[[nodiscard]] Result<std::string> base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::array<std::uint32_t, 4> group{};
  std::size_t filled = 0;   // characters of the current group, '=' included
  std::size_t padding = 0;  // '=' in the current group
  bool ended = false;       // a padded group has ended the data
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') continue;
    if (ended) return illegalAt(i);
    if (c == '=') {
      // Padding stands only in the last two places of a group.
      if (filled < 2) return illegalAt(i);
      group[filled++] = 0;
      ++padding;
    } else {
      std::int8_t value = sextets[static_cast<unsigned char>(c)];
      if (value < 0 || padding > 0) return illegalAt(i);
      group[filled++] = static_cast<std::uint32_t>(value);
    }
    if (filled == 4) {
      appendGroup(group, padding, out);
      ended = padding > 0;
      filled = 0;
    }
  }
  if (filled != 0) return illegalAt(text.size());
  return out;
}
