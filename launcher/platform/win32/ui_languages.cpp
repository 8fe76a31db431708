/*
 * Asks Windows for the user's display languages, first for the length and then for the names, and
 * returns them as UTF-8 in the same order, or an empty list when a call fails.
 */
#include "platform/ui_languages.h"

#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

std::vector<std::string> preferredUILanguages() {
  ULONG count = 0;
  ULONG length = 0;
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &length) || length == 0) return {};
  std::wstring buffer(length, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &length)) return {};
  // A list of zero-terminated names, ended by an empty one.
  std::vector<std::string> names;
  // For "de-DE\0en-US\0\0" the names start at 0 and 6; the zero at 12 ends the loop.
  for (std::size_t at = 0; at < buffer.size() && buffer[at] != L'\0';) {
    std::size_t end = buffer.find(L'\0', at);
    if (end == std::wstring::npos) end = buffer.size();
    names.push_back(narrow(std::wstring_view(buffer).substr(at, end - at)));
    at = end + 1;
  }
  return names;
}
