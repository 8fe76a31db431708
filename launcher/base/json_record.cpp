#include "base/json_record.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "base/text_case.h"

namespace {

const char* kindName(nlohmann::json::value_t kind) {
  using ValueType = nlohmann::json::value_t;
  switch (kind) {
    case ValueType::string:
      return "string";
    case ValueType::boolean:
      return "bool";
    case ValueType::array:
      return "array";
    case ValueType::object:
      return "object";
    default:
      return "number";
  }
}

// nlohmann/json's message ends by quoting the whole token it was reading: for a string that is
// never closed, all the rest of the text, which in a version list is up to a mebibyte of what a
// server sent. The message keeps the token's start only, in whole characters.
std::string withTokenStart(std::string message, const std::string& token) {
  constexpr std::size_t kShown = 32;
  const std::string quoted = "last read: '" + token + "'";
  if (token.size() <= kShown || !message.ends_with(quoted)) return message;
  std::size_t keep = kShown;
  while (keep > 0 && (static_cast<unsigned char>(token[keep]) & 0xC0) == 0x80) --keep;
  message.resize(message.size() - quoted.size());
  return message.append("last read: '").append(token, 0, keep).append("...'");
}

// The field's type as the errors name it.
const char* fieldTypeName(const JsonField& field) {
  switch (field.target.index()) {
    case 0:
      return "string";
    case 1:
      return "int64";
    case 2:
      return "[]string";
    case 3:
      return "[]record";
    default:
      return "record";
  }
}

// Receives the parser's events and fills the fields of the top-level object: its members at
// depth 1, the elements of an array field or the members of an object field at depth 2, the
// members of a row at depth 3.
class RecordFiller : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit RecordFiller(std::initializer_list<JsonField> fields) : fields_(fields) {}

  std::optional<Error> syntaxError;
  std::optional<Error> typeError;

  bool null() override {
    current_ = nullptr;
    member_ = nullptr;
    cell_ = kNoCell;
    return true;
  }
  bool boolean(bool) override { return scalar(ValueType::boolean); }
  bool number_integer(number_integer_t v) override {
    return fill(static_cast<std::int64_t>(v), ValueType::number_integer);
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (v > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return scalar(ValueType::number_float);  // out of range of the field: not an integer it can hold
    }
    return fill(static_cast<std::int64_t>(v), ValueType::number_integer);
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(ValueType::number_float); }
  bool string(string_t& v) override { return fill(v, ValueType::string); }
  bool binary(binary_t&) override { return scalar(ValueType::binary); }
  bool start_object(std::size_t) override { return open(ValueType::object); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(ValueType::array); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (depth_ == 1) {
      current_ = nullptr;
      for (const JsonField& f : fields_)
        if (equalFold(name, f.name)) current_ = &f;
    } else if (depth_ == 2 && object_) {
      member_ = nullptr;
      for (const JsonField& f : std::get<JsonObject*>(object_->target)->fields)
        if (equalFold(name, f.name)) member_ = &f;
    } else if (depth_ == 3 && row_) {
      cell_ = kNoCell;
      const JsonRows& rows = *std::get<JsonRows*>(array_->target);
      for (std::size_t i = 0; i < rows.columns.size(); ++i)
        if (equalFold(name, rows.columns[i])) cell_ = i;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string& token, const nlohmann::detail::exception& ex) override {
    syntaxError = Error{withTokenStart(ex.what(), token)};
    return false;
  }

 private:
  using ValueType = nlohmann::json::value_t;
  static constexpr std::size_t kNoCell = static_cast<std::size_t>(-1);

  // A text or integer value, stored where the field, array or row it belongs to takes one.
  template <class T>
  bool fill(const T& v, ValueType kind) {
    if (depth_ == 0) return topLevel(kind);
    if (depth_ == 1 && current_) {
      if (auto* target = std::get_if<T*>(&current_->target)) {
        **target = v;
      } else {
        mismatch(*current_, kind);
      }
    } else if (depth_ == 2 && object_ && member_) {
      if (auto* target = std::get_if<T*>(&member_->target)) {
        **target = v;
      } else {
        mismatch(*object_, kind);
      }
    } else if (depth_ == 2 && array_) {
      auto* texts = std::get_if<std::vector<std::string>*>(&array_->target);
      if constexpr (std::is_same_v<T, std::string>) {
        if (texts) (*texts)->push_back(v);
      }
      if (!texts || !std::is_same_v<T, std::string>) mismatch(*array_, kind);
    } else if (depth_ == 3 && row_ && cell_ != kNoCell) {
      if constexpr (std::is_same_v<T, std::string>) {
        (*row_)[cell_] = v;
      } else {
        mismatch(*array_, kind);
      }
    }
    current_ = nullptr;
    member_ = nullptr;
    cell_ = kNoCell;
    return true;
  }

  bool scalar(ValueType kind) {
    if (depth_ == 0) return topLevel(kind);
    if (const JsonField* field = fieldOfValue()) mismatch(*field, kind);
    current_ = nullptr;
    member_ = nullptr;
    cell_ = kNoCell;
    return true;
  }

  bool open(ValueType kind) {
    if (depth_ == 0 && kind != ValueType::object) topLevel(kind);
    if (depth_ == 1 && current_) {
      openField(kind);
    } else if (depth_ == 2 && object_ && member_) {
      mismatch(*object_, kind);
    } else if (depth_ == 2 && array_) {
      JsonRows* const* rows = std::get_if<JsonRows*>(&array_->target);
      if (rows && kind == ValueType::object) {
        row_ = &(*rows)->rows.emplace_back((*rows)->columns.size());
      } else {
        mismatch(*array_, kind);
      }
    } else if (depth_ == 3 && row_ && cell_ != kNoCell) {
      mismatch(*array_, kind);
    }
    current_ = nullptr;
    member_ = nullptr;
    cell_ = kNoCell;
    ++depth_;
    return true;
  }

  // A member's array or object opens: an array field's elements follow, replacing what it held,
  // or an object field's members.
  void openField(ValueType kind) {
    if (kind == ValueType::object && std::holds_alternative<JsonObject*>(current_->target)) {
      object_ = current_;
      return;
    }
    const bool isArrayField = current_->target.index() == 2 || current_->target.index() == 3;
    if (kind != ValueType::array || !isArrayField) {
      mismatch(*current_, kind);
      return;
    }
    array_ = current_;
    if (auto* texts = std::get_if<std::vector<std::string>*>(&array_->target)) (*texts)->clear();
    if (auto* rows = std::get_if<JsonRows*>(&array_->target)) (*rows)->rows.clear();
  }

  bool close() {
    --depth_;
    if (depth_ == 1) {
      array_ = nullptr;
      object_ = nullptr;
    }
    if (depth_ == 2) row_ = nullptr;
    return true;
  }

  // The field that the value now read belongs to, if any.
  const JsonField* fieldOfValue() const {
    if (depth_ == 1) return current_;
    if (depth_ == 2 && object_) return member_ ? object_ : nullptr;
    if (depth_ == 2) return array_;
    if (depth_ == 3 && row_ && cell_ != kNoCell) return array_;
    return nullptr;
  }

  bool topLevel(ValueType kind) {
    if (!typeError)
      typeError = Error{std::string("json: cannot unmarshal ") + kindName(kind) + " into a record"};
    return true;
  }

  void mismatch(const JsonField& field, ValueType kind) {
    if (typeError) return;
    typeError = Error{std::string("json: cannot unmarshal ") + kindName(kind) + " into field " +
                      std::string(field.name) + " of type " + fieldTypeName(field)};
  }

  std::vector<JsonField> fields_;
  const JsonField* current_ = nullptr;  // the member whose value comes next
  const JsonField* array_ = nullptr;    // the array field whose elements come now
  const JsonField* object_ = nullptr;   // the object field whose members come now
  const JsonField* member_ = nullptr;   // the member of that object whose value comes next
  std::vector<std::string>* row_ = nullptr;
  std::size_t cell_ = kNoCell;
  int depth_ = 0;
};

[[nodiscard]] Result<void> decodeRecord(std::string_view text, std::initializer_list<JsonField> fields,
                                        bool wholeText) {
  RecordFiller filler(fields);
  nlohmann::json::sax_parse(text.begin(), text.end(), &filler, nlohmann::json::input_format_t::json,
                            wholeText);
  if (filler.syntaxError) return fail(*filler.syntaxError);
  if (filler.typeError) return fail(*filler.typeError);
  return {};
}

}  // namespace

[[nodiscard]] Result<void> decodeJsonRecord(std::string_view text, std::initializer_list<JsonField> fields) {
  return decodeRecord(text, fields, true);
}

[[nodiscard]] Result<void> decodeFirstJsonRecord(std::string_view text,
                                                 std::initializer_list<JsonField> fields) {
  return decodeRecord(text, fields, false);
}
