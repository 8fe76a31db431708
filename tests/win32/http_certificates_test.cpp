// Windows verifies certificates itself: OpenSSL's variables change nothing here.
#include <gtest/gtest.h>

#include "platform/http_fixture.h"
#include "support/test_server.h"

// Sets both variables for the length of the test, then fetches over HTTPS and expects 200; a fetch
// that gives no status counts as 0 and prints its error.
TEST_F(HttpClient, SslCertVariablesChangeNothing) {
  const TestServerFacts& server = testServer();
  ScopedEnv file("SSL_CERT_FILE", (server.root / "no-such-bundle.pem").string());
  ScopedEnv dir("SSL_CERT_DIR", server.root.string());
  Fetched trusted = fetch(server.httpsBase() + "/status/200");
  EXPECT_EQ(trusted.status.value_or(0), 200) << (trusted.status ? "" : trusted.status.error().text);
}
