// The launcher's GET of its agent on the loopback address, against a loopback server.
#include "platform/http/loopback_http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "support/loopback_server.h"

using namespace std::chrono_literals;

TEST(LoopbackGet, GivesTheStatusAndTheBodyOfAnyAnswerRedirectsIncluded) {
  LoopbackServer server;
  struct Case {
    int status;
    std::string body;
  };
  for (const Case& c : {Case{200, R"({"Printing": 2})"}, Case{503, "starting"}, Case{302, ""}}) {
    server.answer(httpAnswer(c.status, c.body));
    std::string body;
    Result<int> status = loopbackGet(server.port(), "/health", 10s, firstBytesInto(body, 1024));
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_EQ(*status, c.status);
    EXPECT_EQ(body, c.body);
  }
  // Without a sink only the head is read.
  server.answer(httpAnswer(200, std::string(1 << 20, 'x')));
  Result<int> head = loopbackGet(server.port(), "/health", 10s, nullptr);
  ASSERT_TRUE(head) << head.error().text;
  EXPECT_EQ(*head, 200);
}

TEST(LoopbackGet, FailsWithItsAddressWhenNobodyListensOrTheAnswerDoesNotCome) {
  int closedPort = 0;
  {
    LoopbackServer gone;
    closedPort = gone.port();
  }
  Result<int> refused = loopbackGet(closedPort, "/health", 10s, nullptr);
  ASSERT_FALSE(refused);
  const std::string address = "Get \"http://127.0.0.1:" + std::to_string(closedPort) + "/health\": dial tcp ";
  EXPECT_TRUE(refused.error().text.starts_with(address)) << refused.error().text;

  LoopbackServer silent;
  silent.answer(std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  Result<int> late = loopbackGet(silent.port(), "/health", 300ms, nullptr);
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().text.ends_with(": i/o timeout")) << late.error().text;
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);

  LoopbackServer garbled;
  garbled.answer("SSH-2.0-OpenSSH_9.2\r\n");
  Result<int> notHttp = loopbackGet(garbled.port(), "/health", 10s, nullptr);
  ASSERT_FALSE(notHttp);
  EXPECT_TRUE(notHttp.error().text.ends_with(": malformed HTTP status line")) << notHttp.error().text;
}
