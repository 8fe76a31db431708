#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

// Decoding of a JSON object into a flat record, the way the launcher reads package files, health
// answers and version lists: member names match field names without regard to case (simple case
// folding, so "VERSION" and "verſion" match Version, "ver_sion" does not); other members are
// ignored; null leaves a field as it was; a value of another type than the field's makes the
// whole record unreadable. When a name occurs twice, the later value wins.
// An array of objects whose members named by columns are text: each object gives one row with a
// cell per column, in the order of columns ("" for a member that is absent or null). Other
// members are ignored; null elements give no row.
struct JsonRows {
  std::vector<std::string_view> columns;
  std::vector<std::vector<std::string>> rows;
};

struct JsonField;

// An object whose members fill fields of text or integers, by the same rules as the record's own
// (names folded, others ignored, null leaves a field); a value of another type, an array or an
// object among them makes the whole record unreadable.
struct JsonObject {
  std::vector<JsonField> fields;
};

// A field: text, a 64-bit integer, an array of texts (null elements are skipped), rows, or an
// object. An array field given again is replaced, like any other; an object given again fills
// its fields again.
struct JsonField {
  std::string_view name;
  std::variant<std::string*, std::int64_t*, std::vector<std::string>*, JsonRows*, JsonObject*> target;
};

// The text must be exactly one JSON value, blanks around it allowed. A top-level null decodes
// to nothing; any other value but an object is an error.
[[nodiscard]] Result<void> decodeJsonRecord(std::string_view text, std::initializer_list<JsonField> fields);

// Like decodeJsonRecord, but only the first JSON value of text is read: what follows it, even
// what is not JSON, is left alone.
[[nodiscard]] Result<void> decodeFirstJsonRecord(std::string_view text,
                                                 std::initializer_list<JsonField> fields);
