// Feeds arbitrary bytes to the reader of an HTTP answer as the agent's connection would bring them:
// once whole and once in two pieces split where the input's first byte says, each with a sink that
// takes the whole body and with one that stops after a few bytes. Every error is a value with a
// text; the pieces read as the whole does; no body is longer than the bytes; an answer read to its
// end has a final status.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/http_answer.h"
#include "fuzz_check.h"

namespace {

struct Read {
  int status = 0;
  std::string body;
  bool ended = false;
  std::string error;

  bool operator==(const Read&) const = default;
};

Read readAnswer(std::string_view first, std::string_view second, std::size_t limit) {
  Read r;
  HttpAnswerReader reader([&r, limit](std::string_view piece) {
    r.body.append(piece.substr(0, limit - r.body.size()));
    return r.body.size() < limit;
  });
  for (std::string_view piece : {first, second}) {
    Result<bool> more = reader.take(piece);
    if (!more) {
      require(!more.error().text.empty(), "an error has a text");
      r.error = more.error().text;
      r.status = reader.status();
      return r;
    }
    if (!*more) {
      r.ended = true;
      r.status = reader.status();
      return r;
    }
  }
  if (Result<void> closed = reader.closed(); !closed) {
    require(!closed.error().text.empty(), "an error has a text");
    r.error = closed.error().text;
  }
  r.status = reader.status();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view answer(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  const std::size_t at = answer.empty() ? 0 : bytes[0] % (answer.size() + 1);
  for (std::size_t limit : {static_cast<std::size_t>(-1), std::size_t{7}}) {
    const Read whole = readAnswer(answer, {}, limit);
    const Read split = readAnswer(answer.substr(0, at), answer.substr(at), limit);
    require(whole == split, "an answer in two pieces reads as the whole");
    require(whole.body.size() <= answer.size(), "the body comes from the bytes");
    if (whole.ended || whole.error.empty()) require(whole.status >= 100 && whole.status <= 999, "a final status");
  }
  return 0;
}
