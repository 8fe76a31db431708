// Tunnels through a proxy that asks for credentials. Wine's WinHTTP never reads the proxy's answer
// to CONNECT (it starts TLS whatever the status), so these run on Linux only; the release
// checklist for a real Windows PC has them for Windows.
#include <gtest/gtest.h>

#include "platform/http_fixture.h"
#include "support/test_server.h"

namespace {

const TestServerFacts& tunnelServer() { return testServer(); }

std::size_t linesWith(const std::string& part) {
  std::size_t n = 0;
  for (const std::string& line : tunnelServer().proxyRecord()) n += line.find(part) != std::string::npos;
  return n;
}

std::string tunnelLine() { return "CONNECT update.test:" + std::to_string(tunnelServer().httpsPort); }

}  // namespace

TEST_F(HttpClient, ATunnelGetsTheCredentialsOfTheProxyAddressDecoded) {
  ScopedEnv https("HTTPS_PROXY",
                  tunnelServer().authProxy(tunnelServer().proxyUser, tunnelServer().proxyPassword));
  std::size_t tunnels = linesWith("auth-proxy " + tunnelLine());
  Fetched f = fetch(tunnelServer().httpsViaProxyBase() + "/files/" + servedFile("tunnelled"));
  ASSERT_TRUE(f.status.has_value()) << f.status.error().text;
  EXPECT_EQ(*f.status, 200);
  EXPECT_EQ(f.body, "tunnelled");
  EXPECT_EQ(linesWith("auth-proxy " + tunnelLine()), tunnels + 1);
}

TEST_F(HttpClient, ATunnelThatTheProxyRefusesIsAnErrorThatNeverShowsTheCredentials) {
  for (const RefusingProxy& c : refusingProxies()) {
    ScopedEnv https("HTTPS_PROXY", c.proxy);
    std::size_t refused = linesWith("auth-proxy refused " + tunnelLine());
    expectRefused(tunnelServer().httpsViaProxyBase() + "/files/" + servedFile("never"), c);
    EXPECT_EQ(linesWith("auth-proxy refused " + tunnelLine()), refused + 1) << c.what;
  }
}
