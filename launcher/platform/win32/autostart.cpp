/*
 * Keeps the start at log-on as one value under the current user's Run key. Reading it takes a
 * string value of any content as on; switching writes the quoted executable path or deletes the
 * value. Failures read as off or pass silently.
 */
#include "platform/autostart.h"

#include <optional>
#include <string>

#include "platform/native_paths.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kValueName[] = L"Kelvarine Agent";

// An open registry key, closed whatever the outcome.
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

bool autostartOn() {
  RegistryKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  // Without a data buffer the call gives the type alone, so the length of the stored command does
  // not matter.
  if (RegQueryValueExW(key.get(), kValueName, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  return type == REG_SZ || type == REG_EXPAND_SZ;
}

void setAutostart(bool on) {
  RegistryKey key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                      key.out(), nullptr) != ERROR_SUCCESS)
    return;
  if (!on) {
    RegDeleteValueW(key.get(), kValueName);
    return;
  }
  std::optional<std::string> exe = ownExecutablePath();
  // With no path to write, a value already there stays as it was.
  if (!exe) return;
  // In quotes, so that a path with blanks starts this executable and not a shorter path.
  std::wstring data = L"\"" + widen(*exe) + L"\"";
  // The size is in bytes and counts the closing null: 10 characters with the quotes give (10 + 1)
  // * 2 = 22.
  RegSetValueExW(key.get(), kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                 static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}
