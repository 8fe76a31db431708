// Feeds arbitrary bytes to the JSON record decoding as the agent's /health body: the keep-awake
// monitor's read of its first value into the Printing count, and a record with a text and a
// number field, read both as the first value of the text and as the whole text. Every error is a
// value with a text; a text that is exactly one value decodes alike both ways.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_record.h"
#include "fuzz_check.h"

namespace {

struct Health {
  std::int64_t printing = -1;
  std::string version = "unset";

  bool operator==(const Health&) const = default;
};

Result<void> decode(std::string_view body, Health& health, bool wholeText) {
  Result<void> decoded =
      wholeText ? decodeJsonRecord(body, {{"Printing", &health.printing}, {"Version", &health.version}})
                : decodeFirstJsonRecord(body, {{"Printing", &health.printing}, {"Version", &health.version}});
  if (!decoded) require(!decoded.error().text.empty(), "a JSON error has a text");
  return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(bytes), size);

  std::int64_t printing = 0;
  if (Result<void> read = decodeFirstJsonRecord(body, {{"Printing", &printing}}); !read)
    require(!read.error().text.empty(), "a JSON error has a text");

  Health first, whole;
  Result<void> firstRead = decode(body, first, false);
  if (decode(body, whole, true))
    require(firstRead && first == whole, "one whole value reads alike as the first");
  return 0;
}
