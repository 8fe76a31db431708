#include "platform/http/proxy_choice.h"

#include <gtest/gtest.h>

#include <map>

namespace {

struct ProxyCase {
  const char* name;
  std::map<std::string, std::string> env;
  const char* scheme;
  const char* host;
  int port;
  std::optional<std::string> proxy;
};

EnvironmentLookup lookupIn(const std::map<std::string, std::string>& env) {
  return [&env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace

// Readable failures.
static void PrintTo(const ProxyRoute& r, std::ostream* os) {
  const char* kinds[] = {"direct", "proxy", "automatic"};
  *os << "{" << kinds[static_cast<int>(r.kind)] << " \"" << r.proxy << "\" from \"" << r.origin << "\""
      << (r.autoDetect ? " auto-detect" : "") << " script \"" << r.scriptAddress << "\"}";
}

TEST(ProxyChoice, PicksTheVariableOfTheSchemeAndHonoursExceptions) {
  const std::string p = "http://proxy:3128";
  const std::string q = "http://other:8080";
  ProxyCase cases[] = {
      {"nothing set", {}, "https", "update.example.com", 443, std::nullopt},
      {"http address", {{"HTTP_PROXY", p}}, "http", "example.com", 80, p},
      {"http proxy is not for https", {{"HTTP_PROXY", p}}, "https", "example.com", 443, std::nullopt},
      {"https proxy is not for http", {{"HTTPS_PROXY", p}}, "http", "example.com", 80, std::nullopt},
      {"https address", {{"HTTPS_PROXY", p}}, "https", "example.com", 443, p},
      {"scheme in capitals", {{"HTTPS_PROXY", p}}, "HTTPS", "example.com", 443, p},
      {"lower-case name", {{"https_proxy", p}}, "https", "example.com", 443, p},
      {"upper-case name first", {{"HTTPS_PROXY", p}, {"https_proxy", q}}, "https", "example.com", 443, p},
      {"empty upper-case counts as unset",
       {{"HTTPS_PROXY", ""}, {"https_proxy", q}},
       "https",
       "a.com",
       443,
       q},
      {"blank value counts as unset", {{"HTTP_PROXY", "  "}}, "http", "example.com", 80, std::nullopt},
      {"no other scheme", {{"HTTP_PROXY", p}, {"HTTPS_PROXY", p}}, "ftp", "example.com", 21, std::nullopt},
      {"ALL_PROXY is not read",
       {{"ALL_PROXY", p}, {"all_proxy", p}},
       "http",
       "example.com",
       80,
       std::nullopt},
      {"localhost", {{"HTTP_PROXY", p}}, "http", "localhost", 8090, std::nullopt},
      {"LOCALHOST", {{"HTTP_PROXY", p}}, "http", "LocalHost", 8090, std::nullopt},
      {"rooted localhost", {{"HTTP_PROXY", p}}, "http", "localhost.", 8090, std::nullopt},
      {"127.0.0.1", {{"HTTPS_PROXY", p}}, "https", "127.0.0.1", 443, std::nullopt},
      {"127.200.3.4", {{"HTTP_PROXY", p}}, "http", "127.200.3.4", 80, std::nullopt},
      {"[::1]", {{"HTTP_PROXY", p}}, "http", "[::1]", 80, std::nullopt},
      {"long ::1", {{"HTTP_PROXY", p}}, "http", "[0:0:0:0:0:0:0:1]", 80, std::nullopt},
      {"a name that starts like loopback", {{"HTTP_PROXY", p}}, "http", "127.example.com", 80, p},
      {"128.0.0.1", {{"HTTP_PROXY", p}}, "http", "128.0.0.1", 80, p},
      {"::2", {{"HTTP_PROXY", p}}, "http", "[::2]", 80, p},
      {"localhost lookalike", {{"HTTP_PROXY", p}}, "http", "localhost.example.com", 80, p},
      {"NO_PROXY host",
       {{"HTTP_PROXY", p}, {"NO_PROXY", "example.com"}},
       "http",
       "example.com",
       80,
       std::nullopt},
      {"NO_PROXY sub-domain",
       {{"HTTP_PROXY", p}, {"NO_PROXY", "example.com"}},
       "http",
       "a.b.example.com",
       80,
       std::nullopt},
      {"NO_PROXY is no suffix match",
       {{"HTTP_PROXY", p}, {"NO_PROXY", "example.com"}},
       "http",
       "badexample.com",
       80,
       p},
      {"NO_PROXY leading dot",
       {{"HTTP_PROXY", p}, {"NO_PROXY", ".example.com"}},
       "http",
       "example.com",
       80,
       std::nullopt},
      {"NO_PROXY star", {{"HTTPS_PROXY", p}, {"NO_PROXY", "*"}}, "https", "anything.org", 443, std::nullopt},
      {"NO_PROXY list with blanks",
       {{"HTTPS_PROXY", p}, {"NO_PROXY", "a.org, , b.org ,c.org"}},
       "https",
       "b.org",
       443,
       std::nullopt},
      {"NO_PROXY without case",
       {{"HTTPS_PROXY", p}, {"NO_PROXY", "Example.COM"}},
       "https",
       "WWW.example.com",
       443,
       std::nullopt},
      {"NO_PROXY port matches",
       {{"HTTPS_PROXY", p}, {"NO_PROXY", "example.com:8443"}},
       "https",
       "example.com",
       8443,
       std::nullopt},
      {"NO_PROXY other port",
       {{"HTTPS_PROXY", p}, {"NO_PROXY", "example.com:8443"}},
       "https",
       "example.com",
       443,
       p},
      {"NO_PROXY address",
       {{"HTTP_PROXY", p}, {"NO_PROXY", "10.1.2.3"}},
       "http",
       "10.1.2.3",
       80,
       std::nullopt},
      {"NO_PROXY IPv6 with port",
       {{"HTTP_PROXY", p}, {"NO_PROXY", "[fd00::5]:80"}},
       "http",
       "[fd00::5]",
       80,
       std::nullopt},
      {"NO_PROXY bare IPv6",
       {{"HTTP_PROXY", p}, {"NO_PROXY", "fd00::5"}},
       "http",
       "[fd00::5]",
       80,
       std::nullopt},
      {"no_proxy when NO_PROXY unset",
       {{"HTTP_PROXY", p}, {"no_proxy", "example.com"}},
       "http",
       "example.com",
       80,
       std::nullopt},
      {"NO_PROXY before no_proxy",
       {{"HTTP_PROXY", p}, {"NO_PROXY", "other.com"}, {"no_proxy", "example.com"}},
       "http",
       "example.com",
       80,
       p},
      {"empty NO_PROXY counts as unset",
       {{"HTTP_PROXY", p}, {"NO_PROXY", ""}, {"no_proxy", "example.com"}},
       "http",
       "example.com",
       80,
       std::nullopt},
      {"a lone dot exempts nothing", {{"HTTP_PROXY", p}, {"NO_PROXY", "."}}, "http", "example.com", 80, p},
  };
  for (const ProxyCase& c : cases) {
    ProxyRoute route = proxyRouteFor(c.scheme, c.host, c.port, lookupIn(c.env));
    EXPECT_EQ(route.kind == ProxyRoute::Kind::proxy ? std::optional(route.proxy) : std::nullopt, c.proxy)
        << c.name;
    EXPECT_TRUE(route.kind != ProxyRoute::Kind::automatic) << c.name;
  }
}

TEST(ProxyChoice, NamesTheVariableThatGaveTheProxy) {
  std::map<std::string, std::string> env = {{"https_proxy", "http://proxy:3128"},
                                            {"HTTP_PROXY", "http://p:1"}};
  EXPECT_EQ(proxyRouteFor("https", "example.com", 443, lookupIn(env)).origin, "https_proxy");
  EXPECT_EQ(proxyRouteFor("http", "example.com", 80, lookupIn(env)).origin, "HTTP_PROXY");
}

TEST(ProxyChoice, TheUsersSettingServesWhenNoVariableSpeaksOfTheRequest) {
  using Kind = ProxyRoute::Kind;
  const std::string user(kUserProxyOrigin);
  const UserProxySetting manual{false, "", "proxy:8080", ""};
  const UserProxySetting perScheme{false, "", "http=web:80;https=secure:443", "*.intranet.example;<local>"};
  const UserProxySetting detect{true, "", "", ""};
  const UserProxySetting detectAndManual{true, "", "proxy:8080", "*.intranet.example"};
  const UserProxySetting script{false, "http://wpad.example/proxy.pac", "", ""};
  struct SettingCase {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<UserProxySetting> setting;
    const char* scheme;
    const char* host;
    ProxyRoute route;
  } cases[] = {
      {"no setting", {}, std::nullopt, "https", "example.com", {}},
      {"manual", {}, manual, "https", "example.com", {Kind::proxy, "proxy:8080", user}},
      {"manual for http", {}, manual, "http", "example.com", {Kind::proxy, "proxy:8080", user}},
      {"manual per scheme", {}, perScheme, "https", "example.com", {Kind::proxy, "secure:443", user}},
      {"manual per scheme, http", {}, perScheme, "http", "example.com", {Kind::proxy, "web:80", user}},
      {"bypassed", {}, perScheme, "https", "a.intranet.example", {}},
      {"bypassed local name", {}, perScheme, "https", "printserver", {}},
      {"the setting says direct", {}, UserProxySetting{}, "https", "example.com", {}},
      {"no server for the scheme", {}, UserProxySetting{false, "", "http=web:80", ""}, "https", "a.com", {}},
      {"auto-detect", {}, detect, "https", "example.com", {Kind::automatic, "", user, true, ""}},
      {"auto-detect, else manual",
       {},
       detectAndManual,
       "https",
       "example.com",
       {Kind::automatic, "proxy:8080", user, true, ""}},
      {"auto-detect, else bypassed",
       {},
       detectAndManual,
       "https",
       "b.intranet.example",
       {Kind::automatic, "", user, true, ""}},
      {"script", {}, script, "http", "example.com", {Kind::automatic, "", user, false, script.scriptAddress}},
      {"variable wins over manual",
       {{"HTTPS_PROXY", "http://other:3128"}},
       manual,
       "https",
       "example.com",
       {Kind::proxy, "http://other:3128", "HTTPS_PROXY"}},
      {"variable wins over automatic",
       {{"http_proxy", "http://other:3128"}},
       detectAndManual,
       "http",
       "example.com",
       {Kind::proxy, "http://other:3128", "http_proxy"}},
      {"a variable of the other scheme leaves the setting",
       {{"HTTP_PROXY", "http://other:3128"}},
       manual,
       "https",
       "example.com",
       {Kind::proxy, "proxy:8080", user}},
      {"NO_PROXY wins over the setting",
       {{"NO_PROXY", ".example.com"}},
       manual,
       "https",
       "a.example.com",
       {}},
      {"NO_PROXY of another host",
       {{"NO_PROXY", "other.com"}},
       manual,
       "https",
       "a.example.com",
       {Kind::proxy, "proxy:8080", user}},
  };
  for (const SettingCase& c : cases) {
    int asked = 0;
    UserProxyLookup lookup = [&] {
      ++asked;
      return c.setting;
    };
    EXPECT_EQ(proxyRouteFor(c.scheme, c.host, 443, lookupIn(c.env), lookup), c.route) << c.name;
    EXPECT_LE(asked, 1) << c.name;
  }
}

TEST(ProxyChoice, LoopbackAddressesNeverAskForTheUsersSetting) {
  const std::map<std::string, std::string> env = {{"HTTPS_PROXY", "http://proxy:3128"}};
  for (const char* host : {"localhost", "127.0.0.1", "[::1]"}) {
    bool asked = false;
    UserProxyLookup lookup = [&] {
      asked = true;
      return std::optional(UserProxySetting{true, "http://wpad/proxy.pac", "proxy:8080", ""});
    };
    EXPECT_EQ(proxyRouteFor("https", host, 443, lookupIn(env), lookup), ProxyRoute{}) << host;
    EXPECT_FALSE(asked) << host;
  }
  // The setting is not read while a variable decides.
  bool asked = false;
  proxyRouteFor("https", "example.com", 443, lookupIn(env), [&] {
    asked = true;
    return std::optional<UserProxySetting>();
  });
  EXPECT_FALSE(asked);
}

TEST(ProxyChoice, LoopbackHosts) {
  for (const char* host : {"localhost", "127.0.0.1", "127.255.255.255", "[::1]", "::1", "0::1", "[::0:1]"})
    EXPECT_TRUE(isLoopbackHost(host)) << host;
  for (const char* host : {"", "localhost.localdomain", "127.0.0", "127.0.0.256", "127.0.0.1.5", "1.127.0.0",
                           "[::]", "::1::", "1::1", "update.test", "[::1", "0:0:0:0:0:0:0:0:1"})
    EXPECT_FALSE(isLoopbackHost(host)) << host;
}
