#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

// What the HTTP helper tells the launcher through its pipe: frames of one kind byte, a length of
// four bytes, least significant first, and that many bytes.
enum class HelperFrameKind : char {
  status = 'H',   // the final answer's status code, in decimal, before any of its body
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

// The status code of a status or end frame; an error when it is not one.
[[nodiscard]] Result<int> helperFrameStatus(const HelperFrame& frame);
