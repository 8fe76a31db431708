/*
 * Shared helpers for tests that make HTTP requests. A test makes a GET through fetch and hands the
 * Fetched to failedFor when the request has to fail, while expectRefused does both against one of
 * the refusingProxies. The HttpClient fixture removes the proxy variables first, so a proxy
 * applies only where a test sets one itself.
 */
#include "platform/http_fixture.h"

#include <atomic>

#include "platform/http/proxy_address.h"
#include "platform/http_client.h"
#include "support/temp_folder.h"
#include "support/test_server.h"

Fetched fetch(const std::string& url, std::chrono::milliseconds deadline) {
  std::string body;
  Result<int> status = httpGet(url, deadline, [&](std::string_view piece) {
    body.append(piece);
    // True asks for the rest of the body; false would end the transfer early.
    return true;
  });
  return {status, body};
}

::testing::AssertionResult failedFor(const Fetched& f, const std::string& url) {
  if (f.status) return ::testing::AssertionFailure() << "got status " << *f.status << " from " << url;
  std::string prefix = "Get \"";
  prefix.append(url).append("\": ");
  const std::string& text = f.status.error().text;
  // The cause has to follow the prefix, so a text that stops after the colon and space fails too.
  if (!text.starts_with(prefix) || text.size() == prefix.size())
    return ::testing::AssertionFailure() << "error text: " << text;
  return ::testing::AssertionSuccess() << text;
}

std::string servedFile(const std::string& content) {
  static std::atomic<int> counter{0};
  std::string name = "f";
  name.append(std::to_string(std::chrono::system_clock::now().time_since_epoch().count()));
  // The counter keeps two calls in the same clock tick apart, and the time keeps names apart from
  // those of earlier runs.
  name.append("-").append(std::to_string(counter++)).append(".bin");
  writeFileText(testServer().root / name, content);
  return name;
}

std::vector<RefusingProxy> refusingProxies() {
  const TestServerFacts& server = testServer();
  const std::string shown = "http://127.0.0.1:" + std::to_string(server.authProxyPort);
  // The password holds characters with a meaning of their own in an address, so its plain and
  // percent-encoded forms differ and expectRefused has to look for both.
  const std::string wrong = "wr:ng@pw%";
  return {
      {"wrong password", server.authProxy(server.proxyUser, wrong), wrong,
       "the proxy " + shown + " refused the credentials (407 Proxy Authentication Required)"},
      {"no credentials", shown, "",
       "the proxy " + shown + " requires credentials (407 Proxy Authentication Required)"},
  };
}

void expectRefused(const std::string& url, const RefusingProxy& proxy) {
  std::string body;
  bool told = false;
  Result<int> status = httpGet(url, std::chrono::seconds(30), firstBytesInto(body, 1000),
                               [&](const AnswerHead&) { return told = true; });
  // On failure this leaves only expectRefused, before error() is read from a result that may hold
  // a status.
  ASSERT_TRUE(failedFor({status, body}, url)) << proxy.what;
  const std::string& text = status.error().text;
  EXPECT_EQ(text, "Get \"" + url + "\": " + proxy.cause) << proxy.what;
  // An empty secret would be found at position 0 of whatever text, so the search would fail
  // without a leak.
  if (!proxy.secret.empty()) {
    EXPECT_EQ(text.find(proxy.secret), std::string::npos) << proxy.what;
    EXPECT_EQ(text.find(percentEncoded(proxy.secret)), std::string::npos) << proxy.what;
  }
  EXPECT_EQ(body, "") << proxy.what << ": the proxy's answer is not the caller's";
  EXPECT_FALSE(told) << proxy.what;
}

HttpClient::HttpClient() {
  for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy",
                           "ALL_PROXY", "all_proxy"})
    cleared_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
}
