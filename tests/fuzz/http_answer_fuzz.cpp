// Feeds arbitrary bytes to the reader of an HTTP answer as the agent's connection would bring them:
// once whole and once in two pieces split where the input's first byte says, each with a sink that
// takes the whole body and with one that stops after a few bytes. Every error is a value with a
// text; the pieces read as the whole does; no body is longer than the bytes; an answer read to its
// end has a final status.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "support/answer_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view answer(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  const std::size_t at = answer.empty() ? 0 : bytes[0] % (answer.size() + 1);
  for (std::optional<std::size_t> limit : {std::optional<std::size_t>(), std::optional<std::size_t>(7)}) {
    const AnswerReading whole = readAnswerPieces({std::string(answer)}, limit);
    const AnswerReading split =
        readAnswerPieces({std::string(answer.substr(0, at)), std::string(answer.substr(at))}, limit);
    require(whole.error != kTextless, "an error has a text");
    require(whole == split, "an answer in two pieces reads as the whole");
    require(whole.body.size() <= answer.size(), "the body comes from the bytes");
    if (whole.ended || whole.error.empty())
      require(whole.status >= 100 && whole.status <= 999, "a final status");
  }
  return 0;
}
