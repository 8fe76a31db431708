// Windows' HTTP client speaks plain HTTP to every proxy: a proxy address of another scheme is
// refused, before anything, its credentials included, goes to it.
#include <gtest/gtest.h>

#include <string>

#include "platform/http_client.h"
#include "platform/http_fixture.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"
#include "support/test_server.h"

using namespace std::chrono_literals;

// Names a loopback server as the HTTPS proxy under four schemes in turn and expects each request
// to fail with a message that quotes the proxy's address.
TEST_F(HttpClient, AProxyOfAnotherSchemeThanHttpIsRefusedAndNeverAsked) {
  LoopbackServer proxy;
  // A client that did ask the proxy would get an answer here instead of waiting out its 10
  // seconds.
  proxy.answer(std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
  const std::string url = testServer().httpsViaProxyBase() + "/files/proxy-scheme";
  for (const std::string scheme : {"https", "socks5", "socks4", "HTTPS"}) {
    const std::string shown = [&] {
      std::string lower = scheme;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return lower + "://127.0.0.1:" + std::to_string(proxy.port());
    }();
    ScopedEnv variable("HTTPS_PROXY", scheme + "://alice:s3cret@127.0.0.1:" + std::to_string(proxy.port()));
    Result<int> status = httpGet(url, 10s, nullptr);
    ASSERT_FALSE(status.has_value()) << scheme;
    EXPECT_EQ(status.error().text,
              "Get \"" + url + "\": the proxy " + shown +
                  " is not an http:// proxy, the only kind that Windows' client speaks to");
  }
  EXPECT_EQ(proxy.requests(), 0);
}
