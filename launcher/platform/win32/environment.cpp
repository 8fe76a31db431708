/*
 * Reads the process environment through the wide-character calls and hands it on as narrow
 * strings.
 */
#include "platform/environment.h"

#include <cwchar>

#include "platform/native_paths.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

std::optional<std::string> getEnv(std::string_view name) {
  std::wstring wname = widen(name);
  // Cleared so that an error left by an earlier call cannot pass for a missing variable.
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  // This first count includes the closing null, the next does not: "abc" gives 4, then 3, and the
  // resize drops the null.
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(n);
  return narrow(value);
}

std::vector<std::string> environmentList() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  // The strings lie back to back, and an empty one ends the block.
  for (const wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1) entries.push_back(narrow(e));
  FreeEnvironmentStringsW(block);
  return entries;
}

std::string perUserDataDir() {
  // An unset or empty LOCALAPPDATA is no element: the data folder is then relative.
  return joinPath({getEnv("LOCALAPPDATA").value_or(""), "Kelvarine"});
}
