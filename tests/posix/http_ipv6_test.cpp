// IPv6 loopback addresses, which WinHTTP under Wine does not parse.
#include <gtest/gtest.h>

#include "platform/http_fixture.h"
#include "support/test_server.h"

using namespace std::chrono_literals;

TEST_F(HttpClient, TheIPv6LoopbackAddressNeverGoesThroughTheProxy) {
  const TestServerFacts& server = testServer();
  ScopedEnv http("HTTP_PROXY", server.proxy());
  std::string name = servedFile("direct");
  // Nothing listens on ::1, but the proxy would have answered.
  EXPECT_FALSE(
      fetch("http://[::1]:" + std::to_string(server.httpPort) + "/files/" + name, 10s).status.has_value());
  for (const std::string& line : server.proxyRecord()) EXPECT_EQ(line.find(name), std::string::npos) << line;
}
