#include "zip/windows_names.h"

#include <array>

namespace {

constexpr std::array<std::string_view, 22> kDeviceNames = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};

bool refusedCharacter(char c) {
  return static_cast<unsigned char>(c) < 0x20 ||
         std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
}

// Windows reads the part before the first dot, without its trailing blanks, as the device.
bool isDeviceName(std::string_view element) {
  std::string_view base = element.substr(0, element.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string folded = foldCase(base);
  for (std::string_view device : kDeviceNames)
    if (folded == device) return true;
  return false;
}

bool elementCanBeHeld(std::string_view element) {
  if (element.empty() || element == "." || element == "..") return true;
  for (char c : element)
    if (refusedCharacter(c)) return false;
  if (element.back() == '.' || element.back() == ' ') return false;
  return !isDeviceName(element);
}

}  // namespace

bool windowsCanHold(std::string_view name) {
  for (;;) {
    std::size_t end = name.find_first_of("/\\");
    if (!elementCanBeHeld(name.substr(0, end))) return false;
    if (end == std::string_view::npos) return true;
    name.remove_prefix(end + 1);
  }
}

std::string foldCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}
