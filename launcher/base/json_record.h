#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"

// Decoding of a JSON object into a flat record, the way the launcher reads package files, health
// answers and version lists: member names match field names without regard to case (simple case
// folding, so "VERSION" and "verſion" match Version, "ver_sion" does not); other members are
// ignored; null leaves a field as it was; a value of another type than the field's makes the
// whole record unreadable. When a name occurs twice, the later value wins.
struct JsonField {
  std::string_view name;
  std::variant<std::string*, std::int64_t*> target;
};

// The text must be exactly one JSON value, blanks around it allowed. A top-level null decodes
// to nothing; any other value but an object is an error.
[[nodiscard]] Result<void> decodeJsonRecord(std::string_view text, std::initializer_list<JsonField> fields);

// Like decodeJsonRecord, but only the first JSON value of text is read: what follows it, even
// what is not JSON, is left alone.
[[nodiscard]] Result<void> decodeFirstJsonRecord(std::string_view text, std::initializer_list<JsonField> fields);

// Whether two names are equal under simple case folding.
bool equalFold(std::string_view a, std::string_view b);
