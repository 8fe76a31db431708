#include "platform/win32/wide.h"

#include "base/paths.h"
#include "platform/win32/windows_api.h"

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

namespace {

// The full path of what a short name stands for: "." the current folder, "\" the root of the
// current drive, "C:" that drive's current folder. Empty when the system cannot tell.
std::string currentPlace(const std::wstring& name) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return {};
    if (n < full.size()) return narrow(std::wstring_view(full.data(), n));
    full.resize(n);  // the current folder may be longer than MAX_PATH: n counts it with its final zero
  }
}

}  // namespace

std::wstring widePath(std::string_view path) {
  if (path.empty()) return {};
  if (windowsPaths::isAbsolute(path)) return widen(windowsPaths::extendedLength(path));
  // A UNC path without its share names no folder: the file function gives the system's error.
  if (path.size() >= 2 && windowsPaths::isSeparator(path[0]) && windowsPaths::isSeparator(path[1]))
    return widen(path);
  // GetFullPathNameW is given only the short name of the place the path starts from: it takes no
  // more than MAX_PATH characters of a path without the prefix, and a relative one cannot have it.
  std::wstring start = L".";
  std::string_view rest = path;
  if (windowsPaths::volumeLength(path) == 2) {
    start = widen(path.substr(0, 2));
    rest.remove_prefix(2);
  } else if (windowsPaths::isSeparator(path[0])) {
    start = L"\\";
    rest.remove_prefix(1);
  }
  std::string place = currentPlace(start);
  if (place.empty()) return widen(path);
  return widen(windowsPaths::extendedLength(windowsPaths::join({place, rest})));
}
