#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

// Reads an HTTP/1.x answer from the bytes of its connection as they arrive, in pieces of any size:
// the status line, the header lines, and the body, whose end the answer tells by Content-Length,
// by the chunked transfer coding, or by the end of the connection. Informational answers (1xx)
// before the final one are passed over. Lines may end in CR LF or in LF alone.
class HttpAnswerReader {
 public:
  // Receives the body piece by piece; returning false ends the reading. An empty sink ends it
  // once the head has been read, without reading the body.
  using BodySink = std::function<bool(std::string_view)>;

  explicit HttpAnswerReader(BodySink body) : body_(std::move(body)) {}

  // Takes the next bytes of the connection. True while more are wanted; false once the answer
  // is whole or the reading has ended. An error for bytes that are no HTTP answer, or a head
  // longer than 64 KiB.
  [[nodiscard]] Result<bool> take(std::string_view bytes);

  // The connection has ended: the end of a body that runs to it, else an error.
  [[nodiscard]] Result<void> closed();

  // The final answer's status code; 0 while its status line has not been read.
  int status() const { return status_; }

 private:
  enum class Part {
    statusLine,
    headerLines,
    sizedBody,
    chunkSize,
    chunkData,
    chunkEnd,
    trailer,
    bodyToEnd,
    done
  };

  // Each step takes what it can of the front of bytes and gives how much it took.
  Result<std::size_t> step(std::string_view bytes);
  // Adds to line_ up to the end of a line; whole tells whether it came.
  Result<std::size_t> takeLine(std::string_view bytes, bool& whole);
  Result<void> statusLine(const std::string& line);
  Result<void> headerLine(const std::string& line);
  Result<void> chunkSizeLine(const std::string& line);
  // The head is whole: where the body starts, or the end for an answer without one.
  void headEnded();
  // Hands a piece of the body on; false once the sink wants no more.
  bool deliver(std::string_view piece);

  BodySink body_;
  Part part_ = Part::statusLine;
  std::string line_;
  std::size_t headBytes_ = 0;
  int status_ = 0;
  int pending_ = 0;  // the status of the answer whose head is being read
  bool chunked_ = false;
  bool sized_ = false;
  std::uint64_t left_ = 0;  // of the sized body or the current chunk
};
