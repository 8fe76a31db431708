#include "platform/http/user_proxy_setting.h"

#include <gtest/gtest.h>

TEST(UserProxySetting, PicksTheManualServerOfTheScheme) {
  struct ServerCase {
    const char* servers;
    const char* scheme;
    const char* server;
  } cases[] = {
      {"proxy:8080", "https", "proxy:8080"},
      {"proxy:8080", "http", "proxy:8080"},
      {"  proxy:8080 ", "http", "proxy:8080"},
      {"http=web:80;https=secure:443", "https", "secure:443"},
      {"http=web:80;https=secure:443", "http", "web:80"},
      {"HTTPS=secure:443", "https", "secure:443"},
      {"http=web:80", "https", ""},
      {"ftp=files:21;socks=sox:1080", "https", ""},
      {"all:3128;https=secure:443", "https", "secure:443"},
      {"https=secure:443;all:3128", "https", "secure:443"},
      {"https=secure:443 all:3128", "http", "all:3128"},
      {"http=http://web:80", "http", "http://web:80"},
      {"https=", "https", ""},
      {"", "https", ""},
  };
  for (const ServerCase& c : cases)
    EXPECT_EQ(manualProxyFor(UserProxySetting{false, "", c.servers, ""}, c.scheme, "example.com"), c.server)
        << c.servers << " for " << c.scheme;
}

TEST(UserProxySetting, TheBypassListNamesHostsByPatternAndLocalNames) {
  struct BypassCase {
    const char* bypass;
    const char* host;
    bool bypassed;
  } cases[] = {
      {"update.example.com", "update.example.com", true},
      {"update.example.com", "UPDATE.Example.com", true},
      {"update.example.com", "other.example.com", false},
      {"*.example.com", "a.b.example.com", true},
      {"*.example.com", "example.com", false},
      {"*.example.com", "badexample.com", false},
      {"*example.com", "badexample.com", true},
      {"10.*", "10.1.2.3", true},
      {"10.*", "110.1.2.3", false},
      {"192.168.*.1", "192.168.7.1", true},
      {"192.168.*.1", "192.168.7.2", false},
      {"a.com;*.example.com", "x.example.com", true},
      {"a.com; b.com ;;c.com", "b.com", true},
      {"a.com b.com", "b.com", true},
      {"*", "anything.org", true},
      {"<local>", "printserver", true},
      {"<LOCAL>", "printserver", true},
      {"<local>", "printserver.corp", false},
      {"<local>", "[fd00::1]", false},
      {"fd00::1", "[fd00::1]", true},
      {"[fd00::1]", "[fd00::1]", true},
      {"", "example.com", false},
  };
  for (const BypassCase& c : cases)
    EXPECT_EQ(bypassesProxy(c.bypass, c.host), c.bypassed) << c.bypass << " with " << c.host;
}

TEST(UserProxySetting, ABypassedHostGetsNoManualServer) {
  UserProxySetting setting{false, "", "proxy:8080", "*.intranet.example;<local>"};
  EXPECT_EQ(manualProxyFor(setting, "https", "a.intranet.example"), "");
  EXPECT_EQ(manualProxyFor(setting, "https", "printserver"), "");
  EXPECT_EQ(manualProxyFor(setting, "https", "update.example.com"), "proxy:8080");
}

TEST(UserProxySetting, OnlyTheFirstProxyOfAListServes) {
  EXPECT_EQ(firstProxyOf("a:8080;b:8080"), "a:8080");
  EXPECT_EQ(firstProxyOf(" a:8080 b:8080"), "a:8080");
  EXPECT_EQ(firstProxyOf("a:8080"), "a:8080");
  EXPECT_EQ(firstProxyOf(""), "");
}
