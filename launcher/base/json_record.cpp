#include "base/json_record.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace {

// Decodes one code point at the start of text; invalid bytes come back one at a time.
char32_t nextRune(std::string_view& text) {
  auto b = static_cast<unsigned char>(text[0]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len <= 1 || len > text.size()) {
    text.remove_prefix(1);
    return b < 0x80 ? b : 0xDC00 + b;  // an unpaired surrogate stands for a stray byte
  }
  char32_t rune = b & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80) {
      text.remove_prefix(1);
      return 0xDC00 + b;
    }
    rune = (rune << 6) | (c & 0x3F);
  }
  text.remove_prefix(len);
  return rune;
}

// The simple case fold classes of ASCII letters hold two code points beyond ASCII: the long s
// and the Kelvin sign.
char32_t foldRune(char32_t r) {
  if (r >= 'A' && r <= 'Z') return r + ('a' - 'A');
  if (r == 0x017F) return 's';
  if (r == 0x212A) return 'k';
  return r;
}

const char* kindName(nlohmann::json::value_t kind) {
  using vt = nlohmann::json::value_t;
  switch (kind) {
    case vt::string:
      return "string";
    case vt::boolean:
      return "bool";
    case vt::array:
      return "array";
    case vt::object:
      return "object";
    default:
      return "number";
  }
}

// Receives the parser's events and fills the fields of the top-level object.
class recordFiller : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit recordFiller(std::initializer_list<jsonField> fields) : fields_(fields) {}

  std::optional<Error> syntaxError;
  std::optional<Error> typeError;

  bool null() override {
    current_ = nullptr;
    return true;
  }
  bool boolean(bool) override { return scalar(value_t::boolean); }
  bool number_integer(number_integer_t v) override {
    return fill(static_cast<std::int64_t>(v), value_t::number_integer);
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (v > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return scalar(value_t::number_float);  // out of range of the field: not an integer it can hold
    }
    return fill(static_cast<std::int64_t>(v), value_t::number_integer);
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(value_t::number_float); }
  bool string(string_t& v) override { return fill(v, value_t::string); }
  bool binary(binary_t&) override { return scalar(value_t::binary); }
  bool start_object(std::size_t) override { return open(value_t::object); }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return open(value_t::array); }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    current_ = nullptr;
    for (const jsonField& f : fields_)
      if (equalFold(name, f.name)) current_ = &f;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    syntaxError = Error{ex.what()};
    return false;
  }

 private:
  using value_t = nlohmann::json::value_t;

  // A value that a field of type T can hold: stored when the current member names such a field.
  template <class T>
  bool fill(const T& v, value_t kind) {
    if (depth_ == 0) return topLevel(kind);
    if (depth_ == 1 && current_) {
      if (auto* target = std::get_if<T*>(&current_->target)) {
        **target = v;
      } else {
        mismatch(kind);
      }
    }
    current_ = nullptr;
    return true;
  }

  bool scalar(value_t kind) {
    if (depth_ == 0) return topLevel(kind);
    if (depth_ == 1 && current_) mismatch(kind);
    current_ = nullptr;
    return true;
  }

  bool open(value_t kind) {
    if (depth_ == 0 && kind != value_t::object) topLevel(kind);
    if (depth_ == 1 && current_) mismatch(kind);
    current_ = nullptr;
    ++depth_;
    return true;
  }

  bool topLevel(value_t kind) {
    if (!typeError)
      typeError = Error{std::string("json: cannot unmarshal ") + kindName(kind) + " into a record"};
    return true;
  }

  void mismatch(value_t kind) {
    if (typeError) return;
    bool wantsText = std::holds_alternative<std::string*>(current_->target);
    typeError = Error{std::string("json: cannot unmarshal ") + kindName(kind) + " into field " +
                      std::string(current_->name) + " of type " + (wantsText ? "string" : "int64")};
  }

  std::vector<jsonField> fields_;
  const jsonField* current_ = nullptr;
  int depth_ = 0;
};

}  // namespace

bool equalFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    if (foldRune(nextRune(a)) != foldRune(nextRune(b))) return false;
  }
  return a.empty() && b.empty();
}

namespace {

Status decodeRecord(std::string_view text, std::initializer_list<jsonField> fields, bool wholeText) {
  recordFiller filler(fields);
  nlohmann::json::sax_parse(text.begin(), text.end(), &filler, nlohmann::json::input_format_t::json,
                            wholeText);
  if (filler.syntaxError) return filler.syntaxError;
  return filler.typeError;
}

}  // namespace

Status decodeJsonRecord(std::string_view text, std::initializer_list<jsonField> fields) {
  return decodeRecord(text, fields, true);
}

Status decodeFirstJsonRecord(std::string_view text, std::initializer_list<jsonField> fields) {
  return decodeRecord(text, fields, false);
}
