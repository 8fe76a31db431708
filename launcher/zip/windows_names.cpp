/*
 * Decides whether Windows can hold an archive name and gives the form in which names are compared.
 * Both jobs decode UTF-8 through the same routine, which takes each character off the front of the
 * text. The check first requires the whole name to be valid and then judges it element by element.
 * Folding maps each character through the upper-case table and encodes it again; the device name
 * test relies on that folding too.
 */
#include "zip/windows_names.h"

#include <algorithm>
#include <array>
#include <optional>

#include "zip/upper_case_table.h"

namespace {

constexpr std::array<std::string_view, 22> kDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// The code point that the UTF-8 text starts with, taken off it; nothing when the text does not
// start with a valid sequence (a stray or missing continuation byte, an overlong form, a
// surrogate, a code point beyond U+10FFFF).
std::optional<char32_t> takeCodePoint(std::string_view& text) {
  // Reads the first byte unchecked, so the text must not be empty.
  const auto lead = static_cast<unsigned char>(text[0]);
  // Bytes 80 to BF only continue a sequence, and C0, C1 and F5 to FF occur in no valid one, so
  // they get length 0.
  const std::size_t length = lead < 0x80                   ? 1
                             : lead >= 0xC2 && lead < 0xE0 ? 2
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5 ? 4
                                                           : 0;
  if (length == 0 || length > text.size()) return std::nullopt;
  // The mask keeps the lead byte's payload: for C3 A9 it is 0x7F >> 2 = 0x1F, giving 3, and the
  // next byte makes it (3 << 6) | 0x29 = 0xE9, "é".
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  // The smallest code that needs each length: E0 80 AF decodes to 0x2F, below 0x800, and is
  // refused as overlong.
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return std::nullopt;
  // Bytes are taken off only on success, so after a failure foldCase still finds the bad byte in
  // front.
  text.remove_prefix(length);
  return code;
}

void appendUtf8(std::string& text, char32_t code) {
  if (code < 0x80) {
    text.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (code >> 6)));
    text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    text.push_back(static_cast<char>(0xE0 | (code >> 12)));
    text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xF0 | (code >> 18)));
    text.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The character as Windows compares names: its upper-case form, within the Basic Multilingual Plane.
char32_t upperCase(char32_t code) {
  if (code > 0xFFFF) return code;
  const std::span<const UpperCasePair> table = upperCaseTable();
  // The binary search needs the table sorted by code; a character without an entry stays as it is.
  auto found = std::ranges::lower_bound(table, code, {}, &UpperCasePair::code);
  return found != table.end() && found->code == code ? found->upper : code;
}

bool validUtf8(std::string_view text) {
  while (!text.empty())
    if (!takeCodePoint(text)) return false;
  return true;
}

bool refusedCharacter(char c) {
  return static_cast<unsigned char>(c) < 0x20 ||
         std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
}

// Windows reads the part before the first dot, without its trailing blanks, as the device.
bool isDeviceName(std::string_view element) {
  // "nul .txt" is cut to "nul " and then to "nul", which folds to "NUL" and is refused.
  std::string_view base = element.substr(0, element.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string folded = foldCase(base);
  for (std::string_view device : kDeviceNames)
    if (folded == device) return true;
  return false;
}

bool elementCanBeHeld(std::string_view element) {
  // Empty elements come from leading, doubled or trailing separators, such as the one that ends
  // "dir/".
  if (element.empty() || element == "." || element == "..") return true;
  for (char c : element)
    if (refusedCharacter(c)) return false;
  if (element.back() == '.' || element.back() == ' ') return false;
  return !isDeviceName(element);
}

}  // namespace

bool windowsCanHold(std::string_view name) {
  if (!validUtf8(name)) return false;
  for (;;) {
    std::size_t end = name.find_first_of("/\\");
    if (!elementCanBeHeld(name.substr(0, end))) return false;
    if (end == std::string_view::npos) return true;
    name.remove_prefix(end + 1);
  }
}

std::string foldCase(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  while (!name.empty()) {
    if (std::optional<char32_t> code = takeCodePoint(name)) {
      appendUtf8(folded, upperCase(*code));
    } else {
      // Copying exactly one byte keeps the loop moving and lets decoding resume at the next byte.
      folded.push_back(name[0]);
      name.remove_prefix(1);
    }
  }
  return folded;
}
