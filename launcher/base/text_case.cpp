#include "base/text_case.h"

#include <algorithm>

namespace {

// Decodes one code point at the start of text; invalid bytes come back one at a time.
char32_t nextRune(std::string_view& text) {
  auto b = static_cast<unsigned char>(text[0]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len <= 1 || len > text.size()) {
    text.remove_prefix(1);
    return b < 0x80 ? b : 0xDC00 + b;  // an unpaired surrogate stands for a stray byte
  }
  char32_t rune = b & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80) {
      text.remove_prefix(1);
      return 0xDC00 + b;
    }
    rune = (rune << 6) | (c & 0x3F);
  }
  text.remove_prefix(len);
  return rune;
}

// The simple case fold classes of ASCII letters hold two code points beyond ASCII: the long s
// and the Kelvin sign.
char32_t foldRune(char32_t r) {
  if (r >= 'A' && r <= 'Z') return r + ('a' - 'A');
  if (r == 0x017F) return 's';
  if (r == 0x212A) return 'k';
  return r;
}

}  // namespace

std::string lowerCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    if (foldRune(nextRune(a)) != foldRune(nextRune(b))) return false;
  }
  return a.empty() && b.empty();
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}
