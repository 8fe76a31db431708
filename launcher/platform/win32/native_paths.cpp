/*
 * Applies the Windows path rules of windowsPaths for joining and cleaning, and asks the system for
 * the running program's path.
 */
#include "platform/native_paths.h"

#include "base/paths.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

const char nativeSeparator = '\\';

std::string joinPath(std::initializer_list<std::string_view> elements) {
  return windowsPaths::join(elements);
}

std::string cleanPath(std::string_view path) { return windowsPaths::clean(path); }

std::optional<std::string> ownExecutablePath() {
  // The buffer grows until the whole path fits: paths may be longer than MAX_PATH.
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    // A path that was cut short gives n equal to the buffer's size.
    if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
    // Doubling from 260 gives 33280 as the last size tried.
    if (buf.size() >= 32768) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}
