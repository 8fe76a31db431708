#include "platform/http/http_answer.h"

#include <algorithm>
#include <utility>

#include "base/text_case.h"

namespace {

// The longest head (status line and header lines together) and the longest line anywhere.
constexpr std::size_t kHeadLimit = 64 * 1024;

// A decimal length of at most 18 digits, which no 64-bit count overflows.
bool readLength(std::string_view text, std::uint64_t& length) {
  if (text.empty() || text.size() > 18 || !std::ranges::all_of(text, isDigit)) return false;
  length = 0;
  for (char c : text) length = length * 10 + static_cast<std::uint64_t>(c - '0');
  return true;
}

}  // namespace

Result<bool> HttpAnswerReader::take(std::string_view bytes) {
  while (!bytes.empty() && part_ != Part::done) {
    Result<std::size_t> taken = step(bytes);
    if (!taken) return fail(taken.error());
    bytes.remove_prefix(*taken);
  }
  return part_ != Part::done;
}

Result<void> HttpAnswerReader::closed() {
  if (part_ == Part::bodyToEnd) part_ = Part::done;
  if (part_ != Part::done) return fail("the answer ended early");
  return {};
}

Result<std::size_t> HttpAnswerReader::step(std::string_view bytes) {
  switch (part_) {
    case Part::sizedBody:
    case Part::chunkData: {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size()));
      left_ -= n;
      const bool more = deliver(bytes.substr(0, n));
      if (!more) part_ = Part::done;
      if (more && left_ == 0) part_ = part_ == Part::sizedBody ? Part::done : Part::chunkEnd;
      return n;
    }
    case Part::bodyToEnd:
      if (!deliver(bytes)) part_ = Part::done;
      return bytes.size();
    case Part::done:
      return 0;
    default:
      break;
  }
  bool whole = false;
  Result<std::size_t> taken = takeLine(bytes, whole);
  if (!taken || !whole) return taken;
  const std::string line = std::exchange(line_, {});
  Result<void> read;
  switch (part_) {
    case Part::statusLine:
      read = statusLine(line);
      break;
    case Part::headerLines:
      read = headerLine(line);
      break;
    case Part::chunkSize:
      read = chunkSizeLine(line);
      break;
    case Part::chunkEnd:
      if (!line.empty()) return fail("malformed chunked encoding");
      part_ = Part::chunkSize;
      break;
    default:  // the trailer's lines, up to an empty one
      if (line.empty()) part_ = Part::done;
      break;
  }
  if (!read) return fail(read.error());
  return taken;
}

Result<std::size_t> HttpAnswerReader::takeLine(std::string_view bytes, bool& whole) {
  const std::size_t end = bytes.find('\n');
  whole = end != std::string_view::npos;
  const std::size_t taken = whole ? end + 1 : bytes.size();
  line_.append(bytes.substr(0, whole ? end : taken));
  const bool inHead = part_ == Part::statusLine || part_ == Part::headerLines;
  if (inHead) headBytes_ += taken;
  if (line_.size() > kHeadLimit || headBytes_ > kHeadLimit) return fail("the answer's head is too long");
  if (whole && !line_.empty() && line_.back() == '\r') line_.pop_back();
  return taken;
}

Result<void> HttpAnswerReader::statusLine(const std::string& line) {
  // HTTP/1.x, a blank, a status of three digits from 100 on, and a blank before the reason if
  // there is one.
  const std::string_view text = line;
  if (text.size() < 12 || !text.starts_with("HTTP/1.") || !isDigit(text[7]) || text[8] != ' ' ||
      !isDigit(text[9]) || text[9] == '0' || !isDigit(text[10]) || !isDigit(text[11]) ||
      (text.size() > 12 && text[12] != ' '))
    return fail("malformed HTTP status line");
  pending_ = (text[9] - '0') * 100 + (text[10] - '0') * 10 + (text[11] - '0');
  chunked_ = false;
  sized_ = false;
  part_ = Part::headerLines;
  return {};
}

Result<void> HttpAnswerReader::headerLine(const std::string& line) {
  if (line.empty()) {
    headEnded();
    return {};
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return fail("malformed HTTP header");
  const std::string name = lowerCase(trimmed(std::string_view(line).substr(0, colon)));
  const std::string_view value = trimmed(std::string_view(line).substr(colon + 1));
  if (name == "content-length") {
    std::uint64_t length = 0;
    if (!readLength(value, length) || (sized_ && length != left_)) return fail("malformed Content-Length");
    sized_ = true;
    left_ = length;
  } else if (name == "transfer-encoding") {
    // Chunked when that is the last coding; any other last coding runs to the connection's end.
    chunked_ = lowerCase(value).ends_with("chunked");
  }
  return {};
}

Result<void> HttpAnswerReader::chunkSizeLine(const std::string& line) {
  std::uint64_t size = 0;
  std::size_t digits = 0;
  for (char c : line) {
    const int v = hexValue(c);
    if (v < 0) break;
    if (++digits > 15) return fail("malformed chunk size");
    size = size * 16 + static_cast<std::uint64_t>(v);
  }
  const std::string_view rest = trimmed(std::string_view(line).substr(digits));
  if (digits == 0 || (!rest.empty() && rest.front() != ';')) return fail("malformed chunk size");
  left_ = size;
  part_ = size == 0 ? Part::trailer : Part::chunkData;
  return {};
}

void HttpAnswerReader::headEnded() {
  headBytes_ = 0;
  if (pending_ >= 100 && pending_ < 200 && pending_ != 101) {
    part_ = Part::statusLine;  // an interim answer: the final one follows
    return;
  }
  status_ = pending_;
  if (!body_ || status_ == 204 || status_ == 304) {
    part_ = Part::done;
  } else if (chunked_) {
    part_ = Part::chunkSize;
  } else if (sized_) {
    part_ = left_ == 0 ? Part::done : Part::sizedBody;
  } else {
    part_ = Part::bodyToEnd;
  }
}

bool HttpAnswerReader::deliver(std::string_view piece) { return piece.empty() || body_(piece); }
