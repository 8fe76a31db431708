// The HTTP client against the test server (tests/test_server).
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/http_fixture.h"
#include "support/signed_list.h"
#include "support/test_server.h"

using namespace std::chrono_literals;

namespace {

const TestServerFacts& server() { return testServer(); }

std::size_t linesWith(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; }));
}

std::string connectLine(int port) { return "CONNECT update.test:" + std::to_string(port); }

}  // namespace

TEST_F(HttpClient, EveryStatusIsAnAnswer) {
  for (const std::string& base : {server().httpsBase(), server().httpBase()}) {
    for (int code : {200, 201, 301, 404, 410, 500, 503}) {
      Fetched f = fetch(base + "/status/" + std::to_string(code));
      ASSERT_TRUE(f.status.has_value()) << base << " " << code << ": " << f.status.error().text;
      EXPECT_EQ(*f.status, code) << base;
      EXPECT_EQ(f.body, "status " + std::to_string(code) + "\n") << base << " " << code;
    }
  }
}

TEST_F(HttpClient, ABodyComesBackByteForByte) {
  std::string content;
  for (int i = 0; i < 70000; ++i) content.push_back(static_cast<char>((i * 7 + i / 256) % 256));
  std::string name = servedFile(content);
  for (const std::string& base : {server().httpsBase(), server().httpBase()}) {
    Fetched f = fetch(base + "/files/" + name);
    ASSERT_TRUE(f.status.has_value()) << f.status.error().text;
    EXPECT_EQ(*f.status, 200);
    EXPECT_TRUE(f.body == content) << base << ": " << f.body.size() << " bytes of " << content.size();
    Fetched missing = fetch(base + "/files/missing-" + name);
    EXPECT_EQ(missing.status.value_or(0), 404);
  }
}

TEST_F(HttpClient, ALargeBodyReachesTheSinkInPiecesAndIntact) {
  const long long total = 300'000'000;
  long long received = 0;
  std::size_t largest = 0;
  bool intact = true;
  Result<int> status =
      httpGet(server().httpsBase() + "/bytes/" + std::to_string(total), 300s, [&](std::string_view piece) {
        for (char c : piece) intact = intact && static_cast<unsigned char>(c) == received++ % 251;
        largest = std::max(largest, piece.size());
        return true;
      });
  ASSERT_TRUE(status.has_value()) << status.error().text;
  EXPECT_EQ(*status, 200);
  EXPECT_EQ(received, total);
  EXPECT_TRUE(intact);
  EXPECT_LE(largest, 4u << 20) << "the body is handed on as it arrives, not gathered first";
}

TEST_F(HttpClient, TheSinkEndsTheTransfer) {
  const std::string url = server().httpsBase() + "/bytes/300000000";
  auto start = std::chrono::steady_clock::now();
  long long received = 0;
  Result<int> status = httpGet(url, 60s, [&](std::string_view piece) {
    received += static_cast<long long>(piece.size());
    return false;
  });
  ASSERT_TRUE(status.has_value()) << status.error().text;
  EXPECT_EQ(*status, 200);
  EXPECT_GT(received, 0);
  EXPECT_LT(received, 300'000'000);
  Result<int> unread = httpGet(url, 60s, nullptr);
  ASSERT_TRUE(unread.has_value()) << unread.error().text;
  EXPECT_EQ(*unread, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST_F(HttpClient, FollowsTenRedirectsButNotAnEleventh) {
  for (const std::string& base : {server().httpsBase(), server().httpBase()}) {
    Fetched ten = fetch(base + "/redirect/10");
    ASSERT_TRUE(ten.status.has_value()) << ten.status.error().text;
    EXPECT_EQ(*ten.status, 200);
    EXPECT_EQ(ten.body, "arrived") << "the bodies of the redirects are not the caller's";
    std::string eleven = base + "/redirect/11";
    EXPECT_TRUE(failedFor(fetch(eleven), eleven));
  }
}

// A redirect's body is nobody's: one that never ends must not hold the request until its deadline.
TEST_F(HttpClient, FollowsARedirectWhoseBodyNeverEnds) {
  for (const std::string& base : {server().httpsBase(), server().httpBase()}) {
    Fetched arrived = fetch(base + "/endless-redirect", 60s);
    ASSERT_TRUE(arrived.status.has_value()) << arrived.status.error().text;
    EXPECT_EQ(*arrived.status, 200);
    EXPECT_EQ(arrived.body, "arrived");
  }
}

TEST_F(HttpClient, FollowsRedirectsAcrossPortsAndUpToHttpsButNeverDownToHttp) {
  std::string name = servedFile("across");
  for (const std::string& url : {server().httpBase() + "/to/https/localhost/files/" + name,
                                 server().httpBase() + "/to/http/127.0.0.1/files/" + name}) {
    Fetched f = fetch(url);
    ASSERT_TRUE(f.status.has_value()) << url << ": " << f.status.error().text;
    EXPECT_EQ(*f.status, 200);
    EXPECT_EQ(f.body, "across");
  }
  // The redirect's answer never reaches the caller: an http server in the middle could give any.
  std::string down = server().httpsBase() + "/to/http/127.0.0.1/files/" + name;
  Fetched refused = fetch(down);
  ASSERT_TRUE(failedFor(refused, down));
  EXPECT_EQ(refused.status.error().text, "Get \"" + down + "\": redirect from https to http refused (" +
                                             server().httpBase() + "/files/" + name + ")");
  EXPECT_EQ(refused.body, "");
}

TEST_F(HttpClient, OneDeadlineCoversConnectionRedirectsHeadAndBody) {
  struct DeadlineCase {
    const char* phase;
    std::string url;
    std::chrono::milliseconds deadline;
  } cases[] = {
      {"connection", server().silentBase() + "/status/200", 700ms},
      {"head", server().httpsBase() + "/slow-head/10000", 700ms},
      {"body", server().httpsBase() + "/slow/200/50", 1500ms},
      {"plain body", server().httpBase() + "/slow/200/50", 1500ms},
      {"redirects", server().httpsBase() + "/slow-redirect/5/400", 1500ms},
  };
  for (const DeadlineCase& c : cases) {
    auto start = std::chrono::steady_clock::now();
    Fetched f = fetch(c.url, c.deadline);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(failedFor(f, c.url)) << c.phase;
    EXPECT_GE(took, c.deadline - 100ms) << c.phase;
    EXPECT_LT(took, c.deadline + 3s) << c.phase;
  }
  Fetched inTime = fetch(server().httpsBase() + "/slow-redirect/2/100", 10s);
  EXPECT_EQ(inTime.status.value_or(0), 200);
}

TEST_F(HttpClient, ABodyCutShortIsAnError) {
  for (const std::string& base : {server().httpsBase(), server().httpBase()}) {
    std::string url = base + "/cut/100000";
    Fetched f = fetch(url);
    EXPECT_TRUE(failedFor(f, url));
    EXPECT_LT(f.body.size(), 100000u);
  }
}

TEST_F(HttpClient, AcceptsOnlyTrustedCertificates) {
  Fetched trusted = fetch(server().httpsBase() + "/status/200");
  EXPECT_EQ(trusted.status.value_or(0), 200) << (trusted.status ? "" : trusted.status.error().text);
  std::string url = server().untrustedBase() + "/status/200";
  Fetched untrusted = fetch(url);
  EXPECT_TRUE(failedFor(untrusted, url));
  EXPECT_EQ(untrusted.body, "");
}

TEST_F(HttpClient, SendsNoHeadersOfItsOwn) {
  for (const std::string& base : {server().httpsBase(), server().httpBase()}) {
    Fetched f = fetch(base + "/headers");
    ASSERT_TRUE(f.status.has_value()) << f.status.error().text;
    std::set<std::string> names;
    std::size_t at = 0;
    while (at < f.body.size()) {
      std::size_t end = f.body.find('\n', at);
      std::string name = f.body.substr(at, f.body.find(':', at) - at);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      names.insert(name);
      at = end == std::string::npos ? f.body.size() : end + 1;
    }
    EXPECT_TRUE(names.contains("host")) << f.body;
    for (const std::string& name : names)
      EXPECT_TRUE(name == "host" || name == "accept" || name == "connection") << base << " sent " << name;
  }
}

TEST_F(HttpClient, AddressesElsewhereGoThroughTheProxy) {
  ScopedEnv http("HTTP_PROXY", server().proxy());
  ScopedEnv https("HTTPS_PROXY", server().proxy());
  std::string name = servedFile("proxied");
  std::size_t connects = linesWith(server().proxyRecord(), connectLine(server().httpsPort));
  for (const std::string& base : {server().httpViaProxyBase(), server().httpsViaProxyBase()}) {
    Fetched f = fetch(base + "/files/" + name);
    ASSERT_TRUE(f.status.has_value()) << f.status.error().text;
    EXPECT_EQ(f.body, "proxied");
  }
  std::vector<std::string> record = server().proxyRecord();
  EXPECT_EQ(linesWith(record, "GET " + server().httpViaProxyBase() + "/files/" + name), 1u);
  EXPECT_GT(linesWith(record, connectLine(server().httpsPort)), connects) << "https goes through a tunnel";
}

TEST_F(HttpClient, LoopbackAddressesNeverGoThroughTheProxy) {
  ScopedEnv http("HTTP_PROXY", server().proxy());
  ScopedEnv https("HTTPS_PROXY", server().proxy());
  std::string name = servedFile("direct");
  std::string httpPort = std::to_string(server().httpPort);
  for (const std::string& base :
       {server().httpsBase(), server().httpBase(), "http://localhost:" + httpPort}) {
    Fetched f = fetch(base + "/files/" + name, 10s);
    ASSERT_TRUE(f.status.has_value()) << base << ": " << f.status.error().text;
    EXPECT_EQ(f.body, "direct") << base;
  }
  std::vector<std::string> record = server().proxyRecord();
  EXPECT_EQ(linesWith(record, name), 0u);
  EXPECT_EQ(linesWith(record, "CONNECT localhost") + linesWith(record, "CONNECT 127."), 0u);
}

TEST_F(HttpClient, NoProxyExemptsTheHostsItNames) {
  ScopedEnv http("HTTP_PROXY", server().proxy());
  struct ExemptCase {
    const char* variable;
    std::string value;
    bool proxied;
  } cases[] = {
      {"NO_PROXY", "update.test", false},
      {"NO_PROXY", ".test", false},
      {"NO_PROXY", "*", false},
      {"no_proxy", "example.com, UPDATE.test", false},
      {"NO_PROXY", "update.test:" + std::to_string(server().httpPort), false},
      {"NO_PROXY", "other.test,example.com", true},
      {"NO_PROXY", "update.test:1", true},
  };
  for (const ExemptCase& c : cases) {
    ScopedEnv exempt(c.variable, c.value);
    std::string name = servedFile("maybe");
    Fetched f = fetch(server().httpViaProxyBase() + "/files/" + name, 10s);
    std::size_t asked = linesWith(server().proxyRecord(), name);
    if (c.proxied) {
      EXPECT_EQ(f.body, "maybe") << c.variable << "=" << c.value;
      EXPECT_EQ(asked, 1u) << c.variable << "=" << c.value;
    } else {
      // update.test has no address but through the proxy.
      EXPECT_FALSE(f.status.has_value()) << c.variable << "=" << c.value;
      EXPECT_EQ(asked, 0u) << c.variable << "=" << c.value;
    }
  }
}

TEST_F(HttpClient, LowerCaseVariablesServeWhenUpperCaseOnesAreUnset) {
  ScopedEnv http("http_proxy", server().proxy());
  ScopedEnv https("https_proxy", server().proxy());
  std::string name = servedFile("lower");
  for (const std::string& base : {server().httpViaProxyBase(), server().httpsViaProxyBase()}) {
    Fetched f = fetch(base + "/files/" + name);
    ASSERT_TRUE(f.status.has_value()) << base << ": " << f.status.error().text;
    EXPECT_EQ(f.body, "lower");
  }
}

TEST_F(HttpClient, TheProxyIsChosenAgainForEachRedirect) {
  ScopedEnv http("HTTP_PROXY", server().proxy());
  ScopedEnv https("HTTPS_PROXY", server().proxy());
  std::string name = servedFile("hop");
  std::string intoProxy = server().httpBase() + "/to/http/update.test/files/" + name;
  std::string outOfProxy = server().httpViaProxyBase() + "/to/https/localhost/files/" + name;
  for (const std::string& url : {intoProxy, outOfProxy}) {
    Fetched f = fetch(url);
    ASSERT_TRUE(f.status.has_value()) << url << ": " << f.status.error().text;
    EXPECT_EQ(f.body, "hop") << url;
  }
  std::vector<std::string> record = server().proxyRecord();
  EXPECT_EQ(linesWith(record, "GET " + server().httpViaProxyBase() + "/files/" + name), 1u);
  EXPECT_EQ(linesWith(record, "GET " + outOfProxy), 1u);
  EXPECT_EQ(linesWith(record, "CONNECT localhost"), 0u);
}

TEST_F(HttpClient, TheFinalStatusIsToldOnceBeforeTheBody) {
  std::string empty = servedFile("");
  struct {
    std::string path;
    int status;
    std::string body;
  } cases[] = {
      {"/redirect/3", 200, "arrived"},
      {"/status/404", 404, "status 404\n"},
      {"/files/" + empty, 200, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> events;
    Result<int> status = httpGet(
        server().httpsBase() + c.path, 30s,
        [&](std::string_view piece) {
          events.push_back("body " + std::string(piece));
          return true;
        },
        [&](const AnswerHead& head) {
          events.push_back("head " + std::to_string(head.status));
          return true;
        });
    ASSERT_TRUE(status.has_value()) << status.error().text;
    std::vector<std::string> expected = {"head " + std::to_string(c.status)};
    if (!c.body.empty()) expected.push_back("body " + c.body);
    EXPECT_EQ(events, expected) << c.path;

    // Refusing at the head reads none of the body.
    bool bodyRead = false;
    status = httpGet(
        server().httpsBase() + c.path, 30s, [&](std::string_view) { return bodyRead = true; },
        [](const AnswerHead&) { return false; });
    ASSERT_TRUE(status.has_value()) << status.error().text;
    EXPECT_EQ(*status, c.status) << c.path;
    EXPECT_FALSE(bodyRead) << c.path;
  }
}

// Through a tunnel too, on Linux: tests/posix/http_proxy_tunnel_test.cpp.
TEST_F(HttpClient, AProxyGetsTheCredentialsOfItsAddressDecoded) {
  ScopedEnv http("HTTP_PROXY", server().authProxy(server().proxyUser, server().proxyPassword));
  std::string url = server().httpViaProxyBase() + "/files/" + servedFile("admitted");
  Fetched f = fetch(url);
  ASSERT_TRUE(f.status.has_value()) << f.status.error().text;
  EXPECT_EQ(*f.status, 200);
  EXPECT_EQ(f.body, "admitted");
  EXPECT_EQ(linesWith(server().proxyRecord(), "auth-proxy GET " + url), 1u);
}

TEST_F(HttpClient, AProxyThatRefusesIsAnErrorThatNamesItButNeverTheCredentials) {
  for (const RefusingProxy& c : refusingProxies()) {
    ScopedEnv http("HTTP_PROXY", c.proxy);
    std::string url = server().httpViaProxyBase() + "/files/" + servedFile("never");
    expectRefused(url, c);
    std::vector<std::string> record = server().proxyRecord();
    EXPECT_GE(linesWith(record, "auth-proxy refused GET " + url), 1u) << c.what;
    EXPECT_EQ(linesWith(record, "auth-proxy GET " + url), 0u) << c.what;
  }
}

TEST_F(HttpClient, ABadProxyAddressOrUnreachableProxyNeverShowsItsCredentials) {
  const std::string secret = "hunter2";
  struct BadProxyCase {
    std::string proxy;
    std::string cause;  // the whole cause when the launcher gives it, "" when the system does
  } cases[] = {
      {"http://alice:hunter2@127.0.0.1:99999", "the proxy address has an invalid port (HTTP_PROXY)"},
      {"http://alice:hunter2@exa%mple:3128", "the proxy address has an invalid host (HTTP_PROXY)"},
      {"http://alice:hun%0Ater2@127.0.0.1:3128",
       "the proxy address's credentials hold a control character (HTTP_PROXY)"},
      {"1http://alice:hunter2@127.0.0.1:3128", "the proxy address has an invalid scheme (HTTP_PROXY)"},
      {"http://alice:hunter2@127.0.0.1:1", ""},
      {"http://alice:hunter2@proxy.invalid:3128", ""},
      {"ftp://alice:hunter2@127.0.0.1:1", ""},
  };
  for (const BadProxyCase& c : cases) {
    ScopedEnv http("HTTP_PROXY", c.proxy);
    std::string url = server().httpViaProxyBase() + "/status/200";
    Fetched f = fetch(url, 10s);
    ASSERT_TRUE(failedFor(f, url)) << c.proxy;
    const std::string& text = f.status.error().text;
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
    EXPECT_EQ(text.find("hun%0Ater2"), std::string::npos) << text;
    if (!c.cause.empty()) {
      EXPECT_EQ(text, "Get \"" + url + "\": " + c.cause);
    }
  }
}

TEST_F(HttpClient, ProxyCredentialsGoOnlyToTheProxyTheyBelongTo) {
  ScopedEnv http("HTTP_PROXY", server().authProxy(server().proxyUser, server().proxyPassword));
  ScopedEnv https("HTTPS_PROXY", server().proxy());
  std::string name = servedFile("own");
  std::string url = server().httpViaProxyBase() + "/to/https/update.test/files/" + name;
  Fetched f = fetch(url);
  // update.test has no address but through a proxy, and the https one asks for no credentials.
  ASSERT_TRUE(f.status.has_value()) << f.status.error().text;
  EXPECT_EQ(f.body, "own");
  std::vector<std::string> record = server().proxyRecord();
  EXPECT_EQ(linesWith(record, "auth-proxy GET " + url), 1u);
  EXPECT_EQ(linesWith(record, " with credentials"), 0u);
}

TEST(ResumeHeaders,
     AnOpenRangeGoesOnlyWithAValidatorAClosedOneAlsoWithoutAndNoneWithOneThatCannotEndItsLine) {
  const struct {
    std::int64_t from;
    std::string validator;
    std::int64_t through;
    std::vector<std::string> lines;
  } cases[] = {
      {0, "\"a1\"", -1, {}},
      {100, "", -1, {}},
      {100, "\"a1\"", -1, {"Range: bytes=100-", "If-Range: \"a1\""}},
      {7,
       "Wed, 16 Dec 2026 10:00:00 GMT",
       -1,
       {"Range: bytes=7-", "If-Range: Wed, 16 Dec 2026 10:00:00 GMT"}},
      {100, "\"a1\"\r\nAuthorization: x", -1, {}},
      {100, std::string("\"a\0b\"", 5), -1, {}},
      {0, "", 99, {"Range: bytes=0-99"}},
      {100, "", 100, {"Range: bytes=100-100"}},
      {100, "\"a1\"", 199, {"Range: bytes=100-199", "If-Range: \"a1\""}},
      {100, "", 99, {}},
      {100, "\"a1\"\r\nAuthorization: x", 199, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resumeHeaderLines({.from = c.from, .validator = c.validator, .through = c.through}), c.lines)
        << c.from << "-" << c.through << " " << c.validator;
}

TEST(ResumedRequest, GetsTheRestWhileItsValidatorHoldsAndTheWholeOtherwise) {
  const std::string bytes = "0123456789abcdefghij";
  const std::string published = publishOnTestServer("resumed.bin", bytes);
  const std::string url = resumableAddress("plain", published);
  const std::string etag = "\"" + sha256Hex(bytes).substr(0, 16) + "-a\"";
  const std::string modified = "Wed, 16 Dec 2026 10:00:00 GMT";
  const struct {
    const char* what;
    BodyRange resume;
    int status;
    std::string body;
    std::string range;
  } cases[] = {
      {"from the start", {}, 200, bytes, ""},
      {"the ETag holds", {5, etag}, 206, bytes.substr(5), "bytes 5-19/20"},
      {"the time holds", {19, modified}, 206, "j", "bytes 19-19/20"},
      {"another ETag", {5, "\"other\""}, 200, bytes, ""},
      {"a closed range", {.from = 3, .through = 6}, 206, bytes.substr(3, 4), "bytes 3-6/20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string body;
    AnswerHead told;
    Result<int> status = httpGet(
        url, 30s, firstBytesInto(body, 100),
        [&](const AnswerHead& head) {
          told = head;
          return true;
        },
        c.resume);
    ASSERT_TRUE(status.has_value()) << status.error().text;
    EXPECT_EQ(*status, c.status);
    EXPECT_EQ(told.status, c.status);
    EXPECT_EQ(body, c.body);
    EXPECT_EQ(told.contentLength, static_cast<std::int64_t>(c.body.size()));
    EXPECT_EQ(told.contentRange, c.range);
    EXPECT_EQ(told.etag, etag);
    EXPECT_EQ(told.lastModified, modified);
  }
}
