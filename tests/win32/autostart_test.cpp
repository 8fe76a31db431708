// Autostart against the real registry of the Wine prefix.
#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/autostart.h"

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kValueName[] = L"Kelvarine Agent";

// Removes the key with all its values, not just this program's. The result is ignored because the
// key may not exist.
void deleteRunKey() { RegDeleteTreeW(HKEY_CURRENT_USER, kRunKey); }

void setValue(DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  // Creates the key if it is missing, which lets a case start right after deleteRunKey(). A failed
  // ASSERT leaves only this helper, not the test that called it.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, kValueName, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

void setText(DWORD type, const std::wstring& text) {
  // The registry counts bytes and the terminator belongs to the text: L"x" is stored as (1 + 1) *
  // 2 = 4 bytes.
  setValue(type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

struct StoredValue {
  DWORD type;
  std::wstring text;
};

// Empty both when the key cannot be opened and when it lacks the value.
std::optional<StoredValue> readValue() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0;
  DWORD size = 0;
  std::optional<StoredValue> out;
  // The first query passes no buffer and only learns the size; the second fetches the data. The
  // stored terminator stays in the text, so a comparison must include it.
  if (RegQueryValueExW(key, kValueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::wstring data(size / sizeof(wchar_t), L'\0');
    RegQueryValueExW(key, kValueName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    out = StoredValue{type, data};
  }
  RegCloseKey(key);
  return out;
}

std::wstring ownPath() {
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH * 4);
  // n is the length without the terminator, so the string ends where the path does.
  return std::wstring(buf, n);
}

}  // namespace

TEST(Autostart, RegisteredExactlyWhenAStringValueExists) {
  // The type of the value decides, not its content: an empty text or another program's path counts
  // as registered, a number or binary data does not.
  struct {
    const char* name;
    void (*prepare)();
    bool registered;
  } cases[] = {
      {"no Run key", [] {}, false},
      {"Run key without the value",
       [] {
         // Setting the value and deleting it again leaves the key in place without the value,
         // unlike the first case, where the key itself is missing.
         setText(REG_SZ, L"x");
         RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kValueName);
       },
       false},
      {"32-bit number",
       [] {
         DWORD one = 1;
         setValue(REG_DWORD, &one, sizeof one);
       },
       false},
      {"binary", [] { setValue(REG_BINARY, "ab", 2); }, false},
      {"expandable text", [] { setText(REG_EXPAND_SZ, L"%LOCALAPPDATA%\\x\\launcher.exe"); }, true},
      {"empty text", [] { setText(REG_SZ, L""); }, true},
      {"another program's path", [] { setText(REG_SZ, L"\"C:\\Other\\other.exe\""); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    deleteRunKey();
    c.prepare();
    EXPECT_EQ(autostartOn(), c.registered);

    // Registering replaces whatever was there with this executable's path in quotes.
    setAutostart(true);
    std::optional<StoredValue> value = readValue();
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
    // The extra null is the terminator that readValue() keeps, which shows that it was stored with
    // the path.
    EXPECT_EQ(value->text, L"\"" + ownPath() + L"\"" + std::wstring(1, L'\0'));
    EXPECT_TRUE(autostartOn());

    setAutostart(false);
    EXPECT_FALSE(readValue().has_value());
    EXPECT_FALSE(autostartOn());
    setAutostart(false);  // removing when there is nothing is quiet
    EXPECT_FALSE(autostartOn());
  }
  // Leaves no entry behind in the user's registry for whatever runs next.
  deleteRunKey();
}
