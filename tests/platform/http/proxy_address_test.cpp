#include "platform/http/proxy_address.h"

#include <gtest/gtest.h>

namespace {

struct Parsed {
  std::string scheme;
  std::string host;
  std::optional<int> port;
  std::optional<std::string> user;
  std::string password;
};

}  // namespace

TEST(ProxyAddress, ReadsSchemeHostPortAndDecodedCredentials) {
  struct AddressCase {
    const char* text;
    Parsed parsed;
    const char* shown;
  } cases[] = {
      {"http://alice:s%3Acret@proxy:3128", {"http", "proxy", 3128, "alice", "s:cret"}, "http://proxy:3128"},
      {"proxy.example:3128", {"http", "proxy.example", 3128, std::nullopt, ""}, "http://proxy.example:3128"},
      {"proxy", {"http", "proxy", std::nullopt, std::nullopt, ""}, "http://proxy"},
      {"HTTP://Proxy_1.Example:80/",
       {"http", "Proxy_1.Example", 80, std::nullopt, ""},
       "http://Proxy_1.Example:80"},
      {"https://proxy", {"https", "proxy", std::nullopt, std::nullopt, ""}, "https://proxy"},
      {"socks5://u:p@10.0.0.1:1080", {"socks5", "10.0.0.1", 1080, "u", "p"}, "socks5://10.0.0.1:1080"},
      {"http://proxy:/", {"http", "proxy", std::nullopt, std::nullopt, ""}, "http://proxy"},
      {"http://[fd00::1]:8080", {"http", "[fd00::1]", 8080, std::nullopt, ""}, "http://[fd00::1]:8080"},
      {"alice:pw@proxy:1", {"http", "proxy", 1, "alice", "pw"}, "http://proxy:1"},
      {"http://alice@proxy", {"http", "proxy", std::nullopt, "alice", ""}, "http://proxy"},
      {"http://:pw@proxy", {"http", "proxy", std::nullopt, "", "pw"}, "http://proxy"},
      {"http://@proxy:8", {"http", "proxy", 8, std::nullopt, ""}, "http://proxy:8"},
      // Decoded once, as libcurl decodes them: "%25" gives "%", which stays.
      {"http://a%2541:b%2541@proxy", {"http", "proxy", std::nullopt, "a%41", "b%41"}, "http://proxy"},
      {"http://a%zz:50%:x%4@proxy", {"http", "proxy", std::nullopt, "a%zz", "50%:x%4"}, "http://proxy"},
      {"http://u%20ser:p%40ss%3Aw%F0%9F%94%91@[::1]:8",
       {"http", "[::1]", 8, "u ser", "p@ss:w\xF0\x9F\x94\x91"},
       "http://[::1]:8"},
      // The credentials run to the last "@": a raw "@" in a password still leaves the host.
      {"http://al:p@ss@proxy:3128", {"http", "proxy", 3128, "al", "p@ss"}, "http://proxy:3128"},
      {"http://proxy:3128/path?q=a@b", {"http", "proxy", 3128, std::nullopt, ""}, "http://proxy:3128"},
  };
  for (const AddressCase& c : cases) {
    Result<ProxyAddress> proxy = parseProxyAddress(c.text);
    ASSERT_TRUE(proxy.has_value()) << c.text << ": " << proxy.error().text;
    EXPECT_EQ(proxy->scheme, c.parsed.scheme) << c.text;
    EXPECT_EQ(proxy->host, c.parsed.host) << c.text;
    EXPECT_EQ(proxy->port, c.parsed.port) << c.text;
    EXPECT_EQ(proxy->user, c.parsed.user) << c.text;
    EXPECT_EQ(proxy->password, c.parsed.password) << c.text;
    EXPECT_EQ(proxy->shown(), c.shown) << c.text;
  }
}

TEST(ProxyAddress, RefusesWhatNamesNoProxyWithoutQuotingIt) {
  struct RefusedCase {
    const char* text;
    const char* cause;
  } cases[] = {
      {"http://hunter2:hunter2@proxy:99999", "the proxy address has an invalid port"},
      {"http://hunter2:hunter2@proxy:0", "the proxy address has an invalid port"},
      {"http://hunter2:hunter2@proxy:31a", "the proxy address has an invalid port"},
      {"http://hunter2:hunter2@proxy:1:2", "the proxy address has an invalid port"},
      {"http://hunter2:hunter2@", "the proxy address names no host"},
      {"http://hunter2:hunter2@:3128", "the proxy address names no host"},
      {"", "the proxy address names no host"},
      {"http://hunter2:hunter2@pro%78y", "the proxy address has an invalid host"},
      {"http://hunter2:hunter2@[::1", "the proxy address has an invalid host"},
      {"http://hunter2:hunter2@[proxy]:1", "the proxy address has an invalid host"},
      {"http://hunter2:hunter2@[::1]x", "the proxy address has an invalid host"},
      {"1http://hunter2:hunter2@proxy", "the proxy address has an invalid scheme"},
      {"://hunter2:hunter2@proxy", "the proxy address has an invalid scheme"},
      {"http://hunter2:hunter2 @proxy", "the proxy address holds a blank or a control character"},
      {"http://hunter2:hunter2\n@proxy", "the proxy address holds a blank or a control character"},
      {"http://hunter2:hun%0Ater2@proxy", "the proxy address's credentials hold a control character"},
      {"http://hun%7Fter2:hunter2@proxy", "the proxy address's credentials hold a control character"},
  };
  for (const RefusedCase& c : cases) {
    Result<ProxyAddress> proxy = parseProxyAddress(c.text);
    ASSERT_FALSE(proxy.has_value()) << c.text;
    EXPECT_EQ(proxy.error().text, c.cause) << c.text;
  }
  EXPECT_EQ(parseProxyAddress("http://hunter2@proxy:0", "HTTPS_PROXY").error().text,
            "the proxy address has an invalid port (HTTPS_PROXY)");
}

TEST(ProxyAddress, PercentEncodedCredentialsDecodeToThemselves) {
  EXPECT_EQ(percentEncoded("aZ09-._~ :@%/é"), "aZ09-._~%20%3A%40%25%2F%C3%A9");
  for (const std::string& secret : {std::string("s:cr@t%41 pw"), std::string("%25"), std::string("p/w?#[]"),
                                    std::string("\xC3\xA9t\xC3\xA9"), std::string()}) {
    Result<ProxyAddress> proxy =
        parseProxyAddress("http://" + percentEncoded(secret) + ":" + percentEncoded(secret) + "@proxy:1");
    ASSERT_TRUE(proxy.has_value()) << secret;
    EXPECT_EQ(proxy->user, secret);
    EXPECT_EQ(proxy->password, secret);
  }
}

TEST(ProxyAddress, AnAuthenticationFailureNamesTheProxyButNotTheCredentials) {
  ProxyAddress withCredentials = *parseProxyAddress("http://alice:hunter2@proxy:3128");
  ProxyAddress without = *parseProxyAddress("proxy:3128");
  EXPECT_EQ(proxyAuthenticationFailure(withCredentials),
            "the proxy http://proxy:3128 refused the credentials (407 Proxy Authentication Required)");
  EXPECT_EQ(proxyAuthenticationFailure(without),
            "the proxy http://proxy:3128 requires credentials (407 Proxy Authentication Required)");
}
