/*
 * Packs the HTTP helper's messages into bytes for its pipe and unpacks them on the launcher's
 * side. The reader appends whatever arrives to one buffer and takes frames off its front until no
 * whole one is left. The text inside a headers, status or end frame is parsed in a second step
 * with its own checks. No state is kept between calls: a half-received frame stays in the caller's
 * buffer.
 */
#include "platform/posix/http_helper_frames.h"

#include <charconv>
#include <cstdint>

namespace {

constexpr std::size_t kFrameHead = 5;

bool knownKind(char kind) {
  switch (static_cast<HelperFrameKind>(kind)) {
    case HelperFrameKind::headers:
    case HelperFrameKind::status:
    case HelperFrameKind::body:
    case HelperFrameKind::end:
    case HelperFrameKind::failure:
      return true;
  }
  return false;
}

}  // namespace

// A payload above kMaxHelperPayload is still encoded, but takeHelperFrame refuses it, so a sender
// has to split long bodies first.
std::string encodeHelperFrame(HelperFrameKind kind, std::string_view payload) {
  const auto size = static_cast<std::uint32_t>(payload.size());
  std::string frame;
  frame.reserve(kFrameHead + payload.size());
  frame.push_back(static_cast<char>(kind));
  // A size of 300 (0x12c) goes out as 2c 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<char>((size >> shift) & 0xff));
  frame.append(payload);
  return frame;
}

Result<std::optional<HelperFrame>> takeHelperFrame(std::string& pending) {
  if (pending.empty()) return std::nullopt;
  if (!knownKind(pending[0])) return fail("the HTTP helper sent an unknown frame");
  if (pending.size() < kFrameHead) return std::nullopt;
  // Each byte goes through unsigned char, or one of 0x80 and above could be sign-extended and set
  // the higher bits.
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i)
    size |= static_cast<std::uint32_t>(static_cast<unsigned char>(pending[1 + i])) << (8 * i);
  // Checked before waiting for the payload, so a bad length cannot keep pending growing.
  if (size > kMaxHelperPayload) return fail("the HTTP helper sent a frame too large");
  if (pending.size() < kFrameHead + size) return std::nullopt;
  HelperFrame frame{static_cast<HelperFrameKind>(pending[0]), pending.substr(kFrameHead, size)};
  pending.erase(0, kFrameHead + size);
  return frame;
}

Result<int> helperFrameStatus(const HelperFrame& frame) {
  int status = 0;
  const char* end = frame.payload.data() + frame.payload.size();
  auto [at, error] = std::from_chars(frame.payload.data(), end, status);
  if (frame.payload.empty() || error != std::errc() || at != end || status < 100 || status > 999)
    return fail("the HTTP helper sent no status code");
  return status;
}

std::string encodeAnswerHeaders(const AnswerHead& head) {
  std::string payload = std::to_string(head.contentLength);
  // An empty value still gets its line break, which keeps the count at the four lines the decoder
  // expects.
  for (const std::string* value : {&head.contentRange, &head.etag, &head.lastModified})
    payload.append("\n").append(*value);
  return payload;
}

Result<void> decodeAnswerHeaders(std::string_view payload, AnswerHead& head) {
  std::string_view lines[4];
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t end = payload.find('\n');
    if (end == std::string_view::npos) return fail("the HTTP helper sent unreadable headers");
    lines[i] = payload.substr(0, end);
    payload.remove_prefix(end + 1);
  }
  lines[3] = payload;
  std::int64_t length = 0;
  auto [at, error] = std::from_chars(lines[0].data(), lines[0].data() + lines[0].size(), length);
  if (error != std::errc() || at != lines[0].data() + lines[0].size() || lines[3].find('\n') != lines[3].npos)
    return fail("the HTTP helper sent unreadable headers");
  // Written only after every check, so a failure leaves head as it was.
  head.contentLength = length;
  head.contentRange = lines[1];
  head.etag = lines[2];
  head.lastModified = lines[3];
  return {};
}
