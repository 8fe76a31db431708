#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/http_client.h"

// What the HTTP helper tells the launcher through its pipe: frames of one kind byte, a length of
// four bytes, least significant first, and that many bytes.
enum class HelperFrameKind : char {
  headers = 'D',  // the final answer's headers that AnswerHead holds (see encodeAnswerHeaders)
  status = 'H',   // the final answer's status code, in decimal, after its headers and before its body
  body = 'B',     // a piece of the body
  end = 'E',      // the exchange ended; its status code, in decimal
  failure = 'F',  // no answer; the failure's text
};

struct HelperFrame {
  HelperFrameKind kind;
  std::string payload;
};

// The largest payload: a piece of body as libcurl hands it over is far smaller.
inline constexpr std::size_t kMaxHelperPayload = 1 << 20;

[[nodiscard]] std::string encodeHelperFrame(HelperFrameKind kind, std::string_view payload);

// Takes the first whole frame off the front of pending; nothing while it is not whole yet. An
// unknown kind or a payload above kMaxHelperPayload is an error: the stream is not the helper's.
[[nodiscard]] Result<std::optional<HelperFrame>> takeHelperFrame(std::string& pending);

// The payload of a headers frame: the length (-1 for none), Content-Range, ETag and Last-Modified
// of head, one line each; its status goes in the status frame that follows.
[[nodiscard]] std::string encodeAnswerHeaders(const AnswerHead& head);
// Those headers into head; an error when the payload is not such lines.
[[nodiscard]] Result<void> decodeAnswerHeaders(std::string_view payload, AnswerHead& head);

// The status code of a status or end frame; an error when it is not one.
[[nodiscard]] Result<int> helperFrameStatus(const HelperFrame& frame);
