// Feeds arbitrary bytes to the JSON record decoding as the agent's /health body: the keep-awake
// monitor's read of its first value into the Printing count, and a record with a number and a
// text field, read both as the first value of the text and as the whole text. Every error is a
// value with a text; a text that is exactly one value decodes alike both ways; and the whole
// text decodes as the record's rules say when they are applied to the members that
// nlohmann/json's own tree parser gives, in their order: an object's members whose names fold to
// a field's fill it, null leaves it, a value of another type makes the record unreadable; a top
// null is no record, and anything else that parses is unreadable, as is what does not.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_record.h"
#include "base/text_case.h"
#include "fuzz_check.h"

namespace {

struct Health {
  std::int64_t printing = -1;
  std::string version = "unset";

  bool operator==(const Health&) const = default;
};

Result<void> decode(std::string_view body, Health& health, bool wholeText) {
  std::initializer_list<JsonField> fields = {{"Printing", &health.printing}, {"Version", &health.version}};
  Result<void> decoded = wholeText ? decodeJsonRecord(body, fields) : decodeFirstJsonRecord(body, fields);
  if (!decoded) require(!decoded.error().text.empty(), "a JSON error has a text");
  return decoded;
}

// The record by the rules, from the tree parser's members of the top object; none when unreadable.
std::optional<Health> expected(std::string_view body) {
  using Json = nlohmann::json;
  std::vector<std::pair<std::string, Json>> members;
  std::string name;
  auto member = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth != 1) return true;
    if (event == Json::parse_event_t::key) {
      name = parsed.get<std::string>();
    } else if (event == Json::parse_event_t::value || event == Json::parse_event_t::object_end ||
               event == Json::parse_event_t::array_end) {
      members.emplace_back(name, parsed);
    }
    return true;
  };
  Json top = Json::parse(body.begin(), body.end(), member, false);
  Health health;
  if (top.is_discarded() || !(top.is_object() || top.is_null())) return std::nullopt;
  for (const auto& [memberName, value] : members) {
    if (value.is_null()) continue;
    if (equalFold(memberName, "Printing")) {
      if (!value.is_number_integer()) return std::nullopt;
      if (value.is_number_unsigned() &&
          value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
      health.printing = value.get<std::int64_t>();
    } else if (equalFold(memberName, "Version")) {
      if (!value.is_string()) return std::nullopt;
      health.version = value.get<std::string>();
    }
  }
  return health;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(bytes), size);

  std::int64_t printing = 0;
  if (Result<void> read = decodeFirstJsonRecord(body, {{"Printing", &printing}}); !read)
    require(!read.error().text.empty(), "a JSON error has a text");

  Health first, whole;
  Result<void> firstRead = decode(body, first, false);
  Result<void> wholeRead = decode(body, whole, true);
  if (wholeRead) require(firstRead && first == whole, "one whole value reads alike as the first");
  std::optional<Health> byTheRules = expected(body);
  require(wholeRead.has_value() == byTheRules.has_value(), "the text is readable as the rules say");
  if (wholeRead) require(whole == *byTheRules, "the fields hold what the rules give");
  return 0;
}
