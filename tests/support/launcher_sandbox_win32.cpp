/*
 * Lays out a sandbox on Windows and points a run's local data folder into its root. The autostart
 * command is the exception: it is a value in the current user's registry, outside the temporary
 * folder and common to all sandboxes of that user.
 */
#include "platform/win32/windows_api.h"

#include "support/launcher_sandbox.h"

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kValueName[] = L"Kelvarine Agent";

std::string utf8(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

LauncherSandbox::LauncherSandbox(const fs::path& launcher) {
  fs::create_directories(agentDir());
  fs::create_directories(workDir());
  fs::copy_file(launcher, launcherPath());
  installAgent();
  // The registry value outlives a sandbox, so one left by an earlier run is cleared before the
  // test looks for its own.
  removeAutostart();
}

fs::path LauncherSandbox::launcherPath() const { return agentDir() / "launcher.exe"; }

fs::path LauncherSandbox::perUserDataDir() const { return root / "local" / "Kelvarine"; }

ChildOptions LauncherSandbox::options() const {
  ChildOptions o;
  o.program = launcherPath();
  o.workingFolder = workDir();
  o.environment = {{"LOCALAPPDATA", pathText(root / "local")}};
  return o;
}

void LauncherSandbox::unsetDataVariables(ChildOptions& o) const {
  // Setting the entry to nullopt matters: were it merely erased from the map, the child would
  // inherit the test's own LOCALAPPDATA.
  o.environment["LOCALAPPDATA"] = std::nullopt;
}

std::optional<std::string> LauncherSandbox::autostartCommand() const {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0;
  DWORD size = 0;
  std::optional<std::string> command;
  // Without a buffer this query yields just the type and the size. A value of another type than
  // REG_SZ counts as no command.
  if (RegQueryValueExW(key, kValueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
    // The size is in bytes, so 20 bytes make 10 characters. It usually includes the stored
    // terminator, which is stripped below.
    std::wstring data(size / sizeof(wchar_t), L'\0');
    RegQueryValueExW(key, kValueName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    while (!data.empty() && data.back() == L'\0') data.pop_back();
    command = utf8(data);
  }
  RegCloseKey(key);
  return command;
}

void LauncherSandbox::removeAutostart() const { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kValueName); }
