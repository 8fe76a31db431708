#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// Receives the answer's body piece by piece; returning false stops reading and closes the answer.
// An empty sink closes the answer without reading its body.
using BodySink = std::function<bool(std::string_view)>;

// A sink that keeps the first limit bytes of the body in text and then stops reading.
inline BodySink firstBytesInto(std::string& text, std::size_t limit) {
  return [&text, limit](std::string_view piece) {
    text.append(piece.substr(0, limit - text.size()));
    return text.size() < limit;
  };
}

// The head of the final answer: its status, and what a download that resumes needs of its
// headers (empty, or -1, where the answer has none).
struct AnswerHead {
  int status = 0;
  std::int64_t contentLength = -1;
  std::string contentRange;  // as sent: "bytes 100-199/200"
  std::string etag;          // as sent, quotes and all
  std::string lastModified;
};

// Receives the final answer's head once, before any of its body; returning false closes the
// answer without reading its body. Not called when no answer arrives.
using HeadSink = std::function<bool(const AnswerHead&)>;

// What a request asks beyond a plain GET: the body from byte `from` on (Range), up to byte
// `through` (-1: to its end). Resuming, it asks so only while the resource is the one that
// `validator` names (If-Range: its ETag or Last-Modified as the server sent it); a server that
// holds another one answers 200 with the whole body. from 0 to the end asks for all.
struct BodyRange {
  std::int64_t from = 0;
  std::string validator;
  std::int64_t through = -1;
};

// The request's header lines for a range, without line ends: none for all of the body, none for
// an open range (to the end) without a validator, and none for a validator that holds a control
// character, which could end the header line early.
std::vector<std::string> resumeHeaderLines(const BodyRange& resume);

// A GET: no headers of the launcher's own but those of resume, redirects followed, and never a
// proxy for localhost or a loopback address (proxyRouteFor chooses). The credentials of a proxy
// address go to that proxy only, and into no text; a proxy's 407 is a failure, not an answer. The
// deadline covers the whole exchange, body included. Gives the final status code; a failure to
// get an answer reads `Get "<address>": <cause>`.
[[nodiscard]] Result<int> httpGet(const std::string& url, std::chrono::milliseconds deadline,
                                  const BodySink& body, const HeadSink& head = {},
                                  const BodyRange& resume = {});

// Every program that makes requests calls this first thing in main, with main's arguments. On
// Linux requests are made by the program itself, started again as a helper that ends with the
// request; this runs that helper's part when the arguments ask for it, and then gives the exit
// code to end with. Nothing otherwise, and never on Windows, whose HTTP client is the system's.
[[nodiscard]] std::optional<int> serveAsHttpHelper(int argc, char** argv);
