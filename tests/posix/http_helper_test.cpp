// The helper process that makes the Linux launcher's requests, and the frames it speaks.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "platform/http_fixture.h"
#include "platform/posix/http_helper_frames.h"
#include "support/test_server.h"

using namespace std::chrono_literals;

namespace {

// The processes that the calling thread started and that have not been waited for.
std::vector<pid_t> childrenOfThisThread() {
  // The kernel lists children per thread, so this finds a helper only when called on the thread
  // that started it. A child that has exited but was not waited for is still listed.
  std::ifstream in("/proc/thread-self/children");
  std::vector<pid_t> found;
  for (pid_t pid = 0; in >> pid;) found.push_back(pid);
  return found;
}

// The maps file names each file mapped into this process, shared libraries among them. The match
// is on part of a path, so a version suffix does not matter.
bool processHasLoaded(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find(library) != std::string::npos;
}

}  // namespace

TEST(HelperFrames, FramesComeWholeFromAnyCutOfTheStream) {
  // The payload of 304 bytes needs more than one byte for its length, and its zeros show that no
  // step treats it as a C string. The empty payload must still come out as a frame.
  const std::vector<HelperFrame> sent = {{HelperFrameKind::status, "200"},
                                         {HelperFrameKind::body, std::string(300, '\0') + "body"},
                                         {HelperFrameKind::body, ""},
                                         {HelperFrameKind::end, "200"},
                                         {HelperFrameKind::failure, "Get \"x\": cause"}};
  std::string stream;
  for (const HelperFrame& f : sent) stream += encodeHelperFrame(f.kind, f.payload);
  // Pieces of 1 byte split even a frame's header, while the last size delivers the five frames at
  // once.
  for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{7}, stream.size()}) {
    std::string pending;
    std::vector<HelperFrame> got;
    for (std::size_t at = 0; at < stream.size(); at += cut) {
      pending += stream.substr(at, cut);
      // One piece may complete several frames, so frames are taken until none is whole. The
      // unfinished rest stays in pending for the next piece.
      for (;;) {
        Result<std::optional<HelperFrame>> frame = takeHelperFrame(pending);
        ASSERT_TRUE(frame.has_value()) << frame.error().text;
        if (!*frame) break;
        got.push_back(**frame);
      }
    }
    ASSERT_EQ(got.size(), sent.size()) << "pieces of " << cut;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(got[i].kind, sent[i].kind) << i;
      EXPECT_EQ(got[i].payload, sent[i].payload) << i;
    }
    EXPECT_TRUE(pending.empty());
  }
}

TEST(HelperFrames, WhatIsNotTheHelpersIsAnError) {
  // Each error must come from the first bytes alone, without waiting for a payload. The explicit
  // size of 5 keeps the zero bytes, at which a plain literal would end.
  struct {
    std::string stream;
    std::string error;
  } cases[] = {
      {"X", "the HTTP helper sent an unknown frame"},
      {std::string("B\x01\x00\x10\x00", 5), "the HTTP helper sent a frame too large"},
      {std::string("H\xff\xff\xff\xff", 5), "the HTTP helper sent a frame too large"},
  };
  for (auto& c : cases) {
    Result<std::optional<HelperFrame>> frame = takeHelperFrame(c.stream);
    ASSERT_FALSE(frame.has_value()) << c.error;
    EXPECT_EQ(frame.error().text, c.error);
  }
  // A status is exactly three digits with nothing around them: "99" and "1000" miss the length,
  // and "200 " and "2e2" hold something other than digits.
  for (std::string code : {"", "abc", "99", "1000", "200 ", "-200", "2e2"}) {
    Result<int> status = helperFrameStatus({HelperFrameKind::status, code});
    EXPECT_FALSE(status.has_value()) << "'" << code << "'";
  }
  EXPECT_EQ(helperFrameStatus({HelperFrameKind::end, "304"}).value_or(0), 304);
}

TEST_F(HttpClient, RequestsLeaveNoHelperBehindAndNoLibcurlInTheCaller) {
  // The body is so large that the helper is still sending when the caller stops the request.
  const std::string big = testServer().httpsBase() + "/bytes/300000000";
  std::string body;
  EXPECT_EQ(httpGet(testServer().httpsBase() + "/status/200", 30s, firstBytesInto(body, 100)).value_or(0),
            200);
  // Stopping from the sink, or from the answer's head on the next line, is no failure: the status
  // already received is returned.
  EXPECT_EQ(httpGet(big, 30s, [](std::string_view) { return false; }).value_or(0), 200);
  EXPECT_EQ(httpGet(big, 30s, nullptr, [](const AnswerHead&) { return false; }).value_or(0), 200);
  EXPECT_FALSE(httpGet("https://127.0.0.1:1/", 30s, nullptr).has_value());
  // By now requests have completed, been stopped in two ways and failed, and each way out must
  // have waited for its helper.
  EXPECT_EQ(childrenOfThisThread(), std::vector<pid_t>{});
  EXPECT_FALSE(processHasLoaded("libcurl")) << "the requests were made by the helper";
}

TEST_F(HttpClient, AHelperThatEndsWithoutAnAnswerIsAFailureThatSaysHow) {
  const std::string url = testServer().httpsBase() + "/bytes/300000000";
  Result<int> status = httpGet(url, 30s, [](std::string_view) {
    // The sink runs on the thread that called httpGet, so the helper is among this thread's
    // children, and the large body keeps it from having finished.
    for (pid_t helper : childrenOfThisThread()) ::kill(helper, SIGKILL);
    // Going on makes the helper's death the only reason for the request to end; false would be a
    // stop by the caller, which succeeds.
    return true;
  });
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().text,
            "Get \"" + url + "\": the HTTP helper ended without an answer (signal: killed)");
  // A killed helper must be waited for as well, or it would remain listed as a child.
  EXPECT_EQ(childrenOfThisThread(), std::vector<pid_t>{});
}
