// Reading an HTTP answer as its bytes arrive: each case is fed whole, byte by byte, and split at
// every point in two, and must read the same each way.
#include "platform/http/http_answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/answer_reading.h"

namespace {

using Read = AnswerReading;

std::ostream& operator<<(std::ostream& out, const Read& r) {
  return out << "status " << r.status << ", body \"" << r.body << "\", ended " << r.ended << ", error \""
             << r.error << "\"";
}

struct Case {
  const char* name;
  std::string bytes;
  Read expected;
  std::optional<std::size_t> limit = std::nullopt;
  bool wantBody = true;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"sized body", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", {200, "hello", true}},
      {"sized body, bytes after it left alone",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhello",
       {200, "he", true}},
      {"empty sized body", "HTTP/1.1 503 Service Unavailable\r\ncontent-length:0\r\n\r\n", {503, "", true}},
      {"lines ending in LF alone", "HTTP/1.0 200 OK\nContent-Length: 2\n\nok", {200, "ok", true}},
      {"no reason phrase", "HTTP/1.1 404\r\nContent-Length: 1\r\n\r\nx", {404, "x", true}},
      {"body to the connection's end",
       "HTTP/1.1 200 OK\r\n\r\n{\"Printing\": 1}",
       {200, "{\"Printing\": 1}"}},
      {"chunked, with an extension and a trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;x=y\r\n{\"Pr\r\nB\r\ninting\": 2}\r\n0\r\nA: "
       "b\r\n\r\n",
       {200, "{\"Printing\": 2}", true}},
      {"chunked wins over a length",
       "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: gzip, "
       "Chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       {200, "ok", true}},
      {"an interim answer before the final one",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       {200, "ok", true}},
      {"no body for 204", "HTTP/1.1 204 No Content\r\n\r\n", {204, "", true}},
      {"the head alone when the body is not wanted",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n",
       {200, "", true},
       std::nullopt,
       false},
      {"the sink's limit ends the reading", "HTTP/1.1 200 OK\r\n\r\n0123456789", {200, "0123", true}, 4},
      {"cut short in the head", "HTTP/1.1 200 OK\r\nContent-Le", {0, "", false, "the answer ended early"}},
      {"cut short in a sized body",
       "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc",
       {200, "abc", false, "the answer ended early"}},
      {"cut short in a chunk",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc",
       {200, "abc", false, "the answer ended early"}},
      {"nothing at all", "", {0, "", false, "the answer ended early"}},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", {0, "", false, "malformed HTTP status line"}},
      {"a status of two digits", "HTTP/1.1 20 OK\r\n\r\n", {0, "", false, "malformed HTTP status line"}},
      {"a status below 100",
       "HTTP/1.1 099 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n",
       {0, "", false, "malformed HTTP status line"}},
      {"HTTP/2's preface", "HTTP/2 200\r\n\r\n", {0, "", false, "malformed HTTP status line"}},
      {"a header without a colon",
       "HTTP/1.1 200 OK\r\nbroken\r\n\r\n",
       {0, "", false, "malformed HTTP header"}},
      {"a length that is no number",
       "HTTP/1.1 200 OK\r\nContent-Length: 1e3\r\n\r\n",
       {0, "", false, "malformed Content-Length"}},
      {"two lengths that differ",
       "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       {0, "", false, "malformed Content-Length"}},
      {"a length past any file",
       "HTTP/1.1 200 OK\r\nContent-Length: 1234567890123456789\r\n\r\n",
       {0, "", false, "malformed Content-Length"}},
      {"a chunk size that is no number",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       {200, "", false, "malformed chunk size"}},
      {"a chunk size past 60 bits",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000000000000000\r\n",
       {200, "", false, "malformed chunk size"}},
      {"a chunk longer than it said",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n",
       {200, "a", false, "malformed chunked encoding"}},
      {"a head past 64 KiB",
       "HTTP/1.1 200 OK\r\nX: " + std::string(70 * 1024, 'a') + "\r\n\r\n",
       {0, "", false, "the answer's head is too long"}},
  };
  return all;
}

TEST(HttpAnswerReader, ReadsTheSameWhateverPiecesTheBytesComeIn) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readAnswerPieces({c.bytes}, c.limit, c.wantBody), c.expected) << "whole";
    std::vector<std::string> bytes;
    for (char b : c.bytes) bytes.emplace_back(1, b);
    EXPECT_EQ(readAnswerPieces(bytes, c.limit, c.wantBody), c.expected) << "byte by byte";
    for (std::size_t at = 1; at < c.bytes.size() && c.bytes.size() < 1000; ++at)
      EXPECT_EQ(readAnswerPieces({c.bytes.substr(0, at), c.bytes.substr(at)}, c.limit, c.wantBody),
                c.expected)
          << "split at " << at;
  }
}

}  // namespace
