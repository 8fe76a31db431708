// The user's proxy setting of Windows (Internet Options) with no proxy variable set, written into
// the registry of a Wine prefix of this test's own, where Wine's WinHTTP reads it as Windows'
// does.
#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/http_fixture.h"
#include "support/test_server.h"

using namespace std::chrono_literals;

namespace {

constexpr wchar_t kConnectionsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr wchar_t kSettingsValue[] = L"DefaultConnectionSettings";

// The flags of the setting: a direct connection (always set), the manual proxy servers, the
// proxy script at an address, a proxy script looked for on the network.
constexpr DWORD kDirect = 1;
constexpr DWORD kManual = 2;
constexpr DWORD kScript = 4;
constexpr DWORD kAutoDetect = 8;

void appendDword(std::vector<BYTE>& bytes, DWORD value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
}

void appendText(std::vector<BYTE>& bytes, const std::string& text) {
  appendDword(bytes, static_cast<DWORD>(text.size()));
  bytes.insert(bytes.end(), text.begin(), text.end());
}

// The current user's setting while the object lives, in the binary value that Internet Options
// writes: its version 0x46, a change counter, the flags, then the proxy servers, the bypass list
// and the script's address, each a length and its characters. Without the value, Windows gives
// its default, auto-detection.
class UserProxyRegistry {
 public:
  UserProxyRegistry(DWORD flags, const std::string& servers, const std::string& bypass,
                    const std::string& script) {
    std::vector<BYTE> bytes;
    appendDword(bytes, 0x46);
    appendDword(bytes, 1);
    appendDword(bytes, flags);
    appendText(bytes, servers);
    appendText(bytes, bypass);
    appendText(bytes, script);
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(
        RegSetValueExW(key, kSettingsValue, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())),
        ERROR_SUCCESS);
    RegCloseKey(key);
  }
  UserProxyRegistry(const UserProxyRegistry&) = delete;
  UserProxyRegistry& operator=(const UserProxyRegistry&) = delete;
  ~UserProxyRegistry() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kConnectionsKey, kSettingsValue); }
};

const TestServerFacts& server() { return testServer(); }

std::string proxyServer() { return "127.0.0.1:" + std::to_string(server().proxyPort); }

std::size_t linesWith(const std::string& part) {
  std::size_t n = 0;
  for (const std::string& line : server().proxyRecord()) n += line.find(part) != std::string::npos;
  return n;
}

// What the plain proxy, the one the user's setting names here, was asked.
std::size_t plainProxyLinesWith(const std::string& part) {
  std::size_t n = 0;
  for (const std::string& line : server().proxyRecord())
    n += !line.starts_with("auth-proxy ") && line.find(part) != std::string::npos;
  return n;
}

}  // namespace

TEST_F(HttpClient, TheUsersManualProxyServesWhenNoVariableIsSet) {
  UserProxyRegistry setting(kDirect | kManual, proxyServer(), "", "");
  std::string name = servedFile("manual");
  // update.test has no address but through a proxy; Wine may reuse a tunnel it opened before.
  for (const std::string& base : {server().httpViaProxyBase(), server().httpsViaProxyBase()}) {
    Fetched f = fetch(base + "/files/" + name);
    ASSERT_TRUE(f.status.has_value()) << base << ": " << f.status.error().text;
    EXPECT_EQ(f.body, "manual");
  }
  EXPECT_EQ(linesWith("GET " + server().httpViaProxyBase() + "/files/" + name), 1u);
}

TEST_F(HttpClient, TheVariablesWinOverTheUsersSetting) {
  UserProxyRegistry setting(kDirect | kManual, proxyServer(), "", "");
  std::string name = servedFile("variable");
  std::string url = server().httpViaProxyBase() + "/files/" + name;
  {
    ScopedEnv http("HTTP_PROXY", server().authProxy(server().proxyUser, server().proxyPassword));
    Fetched f = fetch(url);
    ASSERT_TRUE(f.status.has_value()) << f.status.error().text;
    EXPECT_EQ(f.body, "variable");
  }
  {
    ScopedEnv exempt("NO_PROXY", "update.test");
    // update.test has no address but through a proxy.
    EXPECT_TRUE(failedFor(fetch(url, 10s), url));
  }
  EXPECT_EQ(linesWith("auth-proxy GET " + url), 1u);
  EXPECT_EQ(plainProxyLinesWith(name), 0u);
}

TEST_F(HttpClient, LoopbackAndBypassedHostsNeverUseTheUsersProxy) {
  UserProxyRegistry setting(kDirect | kManual, proxyServer(), "*.example.com;update.test", "");
  std::string name = servedFile("direct");
  for (const std::string& base :
       {server().httpsBase(), server().httpBase(), "http://localhost:" + std::to_string(server().httpPort)}) {
    Fetched f = fetch(base + "/files/" + name, 10s);
    ASSERT_TRUE(f.status.has_value()) << base << ": " << f.status.error().text;
    EXPECT_EQ(f.body, "direct") << base;
  }
  std::string bypassed = server().httpViaProxyBase() + "/files/" + name;
  EXPECT_TRUE(failedFor(fetch(bypassed, 10s), bypassed));
  EXPECT_EQ(linesWith(name), 0u);
}

TEST_F(HttpClient, AProxyScriptChoosesTheProxy) {
  std::string script = servedFile(
      "function FindProxyForURL(url, host) {\n"
      "  return host == \"update.test\" ? \"PROXY " +
      proxyServer() +
      "\" : \"DIRECT\";\n"
      "}\n");
  UserProxyRegistry setting(kDirect | kScript, "", "", server().httpBase() + "/files/" + script);
  std::string name = servedFile("scripted");
  std::string url = server().httpViaProxyBase() + "/files/" + name;
  Fetched f = fetch(url);
  ASSERT_TRUE(f.status.has_value()) << f.status.error().text;
  EXPECT_EQ(f.body, "scripted");
  EXPECT_EQ(linesWith("GET " + url), 1u);
}

TEST_F(HttpClient, WithoutAnAutomaticProxyTheManualOneServesElseADirectConnection) {
  std::string name = servedFile("fallback");
  std::string url = server().httpViaProxyBase() + "/files/" + name;
  {
    UserProxyRegistry setting(kDirect | kManual | kScript, proxyServer(), "",
                              server().httpBase() + "/status/404");
    Fetched f = fetch(url);
    ASSERT_TRUE(f.status.has_value()) << f.status.error().text;
    EXPECT_EQ(f.body, "fallback");
  }
  EXPECT_EQ(linesWith("GET " + url), 1u);
  // Windows' default: a script looked for on the network, and none there. The request goes
  // direct, as one that NO_PROXY exempts does, and fails as it does: update.test has no address.
  Fetched direct = [&] {
    ScopedEnv exempt("NO_PROXY", "update.test");
    return fetch(url, 10s);
  }();
  ASSERT_TRUE(failedFor(direct, url));
  for (DWORD flags : {kDirect | kAutoDetect, kDirect | kScript}) {
    UserProxyRegistry setting(flags, "", "", server().httpBase() + "/status/404");
    Fetched f = fetch(url, 10s);
    ASSERT_TRUE(failedFor(f, url)) << flags;
    EXPECT_EQ(f.status.error().text, direct.status.error().text) << flags;
  }
  EXPECT_EQ(linesWith(name), 1u);
}
