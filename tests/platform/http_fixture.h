#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "support/scoped_env.h"

// What one GET gave: its status or error, and the body the sink received.
struct Fetched {
  Result<int> status;
  std::string body;
};

Fetched fetch(const std::string& url, std::chrono::milliseconds deadline = std::chrono::seconds(30));

// Holds when the GET failed with `Get "<url>": <cause>`.
::testing::AssertionResult failedFor(const Fetched& f, const std::string& url);

// A file of its own in the test server's served folder, with a name that no other request
// carries, so that the proxy's record tells its requests apart; gives the name.
std::string servedFile(const std::string& content);

// The auth proxy of the test server as a proxy that answers 407: with a wrong password in its
// address, or with no credentials.
struct RefusingProxy {
  std::string what;
  std::string proxy;   // the address, as a variable gives it
  std::string secret;  // the password in it, which no text may show; "" for none
  std::string cause;   // the cause that the failure gives
};
std::vector<RefusingProxy> refusingProxies();

// Expects a GET of the url through the proxy to fail with `Get "<url>": <cause>`, neither the
// secret nor its percent-encoded form in the text, and to hand the caller no status and no body.
void expectRefused(const std::string& url, const RefusingProxy& proxy);

// Each test starts with no proxy variables set; the process gets its own back afterwards.
class HttpClient : public ::testing::Test {
 protected:
  HttpClient();

 private:
  std::vector<std::unique_ptr<ScopedEnv>> cleared_;
};
