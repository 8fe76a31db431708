#include "base/json_record.h"

#include <gtest/gtest.h>

TEST(JsonRecord, FillsFieldsByNameWithoutRegardToCase) {
  struct {
    const char* json;
    bool ok;
    const char* version;
    std::int64_t printing;
  } cases[] = {
      {R"({"version": "1.2.3", "Printing": 2})", true, "1.2.3", 2},
      {R"({"VERSION": "2.0", "printing": -1})", true, "2.0", -1},
      {R"({"ver_sion": "2.0"})", true, "", 0},
      {"{\"ver\xc5\xbfion\": \"3.0\"}", true, "3.0", 0},  // the long s folds to s
      {R"({"Version": null, "Printing": null})", true, "", 0},
      {R"({"Version": "1", "version": "2"})", true, "2", 0},  // the later one wins
      {R"({"Version": "1", "version": null})", true, "1", 0},
      {R"({"other": {"Version": 5, "x": [1, {"y": 2}]}, "Version": "4"})", true, "4", 0},
      {R"(  {"Version": ""}  )", true, "", 0},
      {"null", true, "", 0},
      {R"({"Version": 1.2})", false, "", 0},
      {R"({"Version": 12})", false, "", 0},
      {R"({"Version": true})", false, "", 0},
      {R"({"Version": ["1"]})", false, "", 0},
      {R"({"Version": {"a": "1"}})", false, "", 0},
      {R"({"Printing": "2"})", false, "", 0},
      {R"({"Printing": 2.5})", false, "", 0},
      {R"({"Printing": 1e3})", false, "", 0},
      {R"({"Printing": 9223372036854775807})", true, "", 9223372036854775807},
      {R"({"Printing": 9223372036854775808})", false, "", 0},
      {R"(["Version"])", false, "", 0},
      {R"("1.0")", false, "", 0},
      {R"({"Version": "1.0"} {})", false, "", 0},
      {R"({"Version": "1.0")", false, "", 0},
      {"", false, "", 0},
      {R"({'Version': '1.0'})", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string version;
    std::int64_t printing = 0;
    Result<void> error = decodeJsonRecord(c.json, {{"Version", &version}, {"Printing", &printing}});
    EXPECT_EQ(error.has_value(), c.ok) << c.json << (error ? "" : " -> " + error.error().text);
    if (!c.ok) continue;
    EXPECT_EQ(version, c.version) << c.json;
    EXPECT_EQ(printing, c.printing) << c.json;
  }
}

TEST(JsonRecord, ASyntaxErrorQuotesNoMoreThanTheStartOfTheTokenRead) {
  std::string umlauts;
  for (int i = 0; i < 40; ++i) umlauts += "\u00e4";
  struct {
    std::string json;
    std::string ending;
  } cases[] = {
      {"{\"Version\": tru", "tru'"},  // a short token stays whole
      // A string never closed: the token is all the rest of the text.
      {"{\"Payload\": \"" + std::string(1'048'576, 'A'), "last read: '\"" + std::string(31, 'A') + "...'"},
      // Cut between characters, not within one.
      {"{\"Payload\": \"" + umlauts, "last read: '\"" + umlauts.substr(0, 30) + "...'"},
  };
  for (const auto& c : cases) {
    std::string version;
    Result<void> error = decodeFirstJsonRecord(c.json, {{"Version", &version}});
    ASSERT_FALSE(error.has_value());
    const std::string& text = error.error().text;
    EXPECT_TRUE(text.starts_with("[json.exception.parse_error.101] parse error at line 1, column ")) << text;
    EXPECT_TRUE(text.ends_with(c.ending)) << text.substr(0, 300);
    EXPECT_LT(text.size(), 200u);
  }
}

TEST(JsonRecord, ArraysFillTextsAndRowsAndMismatchesNameTheField) {
  using Rows = std::vector<std::vector<std::string>>;
  struct {
    const char* json;
    std::vector<std::string> texts;
    Rows rows;
    const char* error;  // "" when the record reads
  } cases[] = {
      {R"({"Keys": ["a", null, "b"], "Sigs": [{"key": "k1", "SIG": "s1", "x": [1]}, null, {"Sig": "s2"}]})",
       {"a", "b"},
       {{"k1", "s1"}, {"", "s2"}},
       ""},
      {R"({"Keys": [], "Sigs": []})", {}, {}, ""},
      {R"({"Keys": ["a"], "keys": ["b", "c"]})", {"b", "c"}, {}, ""},  // the later one wins
      {R"({"Keys": null, "Sigs": null})", {}, {}, ""},
      {R"({"Sigs": [{"Key": null, "Sig": "s"}]})", {}, {{"", "s"}}, ""},
      {R"({"other": [{"Key": 1}], "Sigs": [{"Other": {"Key": 2}}]})", {}, {{"", ""}}, ""},
      {R"({"Keys": "a"})", {}, {}, "json: cannot unmarshal string into field Keys of type []string"},
      {R"({"Keys": [1]})", {}, {}, "json: cannot unmarshal number into field Keys of type []string"},
      {R"({"Keys": [["a"]]})", {}, {}, "json: cannot unmarshal array into field Keys of type []string"},
      {R"({"Keys": [{"a": "b"}]})", {}, {}, "json: cannot unmarshal object into field Keys of type []string"},
      {R"({"Sigs": {"Key": "k"}})", {}, {}, "json: cannot unmarshal object into field Sigs of type []record"},
      {R"({"Sigs": ["k"]})", {}, {}, "json: cannot unmarshal string into field Sigs of type []record"},
      {R"({"Sigs": [{"Key": 5}]})", {}, {}, "json: cannot unmarshal number into field Sigs of type []record"},
      {R"({"Sigs": [{"Key": ["k"]}]})",
       {},
       {},
       "json: cannot unmarshal array into field Sigs of type []record"},
      {R"({"Sigs": [{"Sig": true}]})",
       {},
       {},
       "json: cannot unmarshal bool into field Sigs of type []record"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> texts;
    JsonRows rows{{"Key", "Sig"}, {}};
    Result<void> read = decodeJsonRecord(c.json, {{"Keys", &texts}, {"Sigs", &rows}});
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(read.has_value()) << c.json << " -> " << read.error().text;
      EXPECT_EQ(texts, c.texts) << c.json;
      EXPECT_EQ(rows.rows, c.rows) << c.json;
    } else {
      ASSERT_FALSE(read.has_value()) << c.json;
      EXPECT_EQ(read.error().text, c.error) << c.json;
    }
  }
}

TEST(JsonRecord, AnObjectFieldFillsItsMembersAndMismatchesNameTheField) {
  struct Index {
    std::string url = "unset";
    std::int64_t size = -1;
    bool operator==(const Index&) const = default;
  };
  struct {
    const char* json;
    Index index;
    const char* error;  // "" when the record reads
  } cases[] = {
      {R"({"index": {"URL": "u", "Size": 5, "other": [1, {"Size": 7}]}})", {"u", 5}, ""},
      {R"({"Index": {"Url": null, "Size": 5}})", {"unset", 5}, ""},
      {R"({"Index": {}})", {"unset", -1}, ""},
      {R"({"Index": null})", {"unset", -1}, ""},
      {R"({"Index": {"Url": "a"}, "Index": {"Size": 2}})", {"a", 2}, ""},  // given again: filled again
      {R"({"Index": "u"})", {}, "json: cannot unmarshal string into field Index of type record"},
      {R"({"Index": [{"Url": "u"}]})", {}, "json: cannot unmarshal array into field Index of type record"},
      {R"({"Index": {"Url": 5}})", {}, "json: cannot unmarshal number into field Index of type record"},
      {R"({"Index": {"Size": "5"}})", {}, "json: cannot unmarshal string into field Index of type record"},
      {R"({"Index": {"Url": ["u"]}})", {}, "json: cannot unmarshal array into field Index of type record"},
      {R"({"Index": {"Url": {"u": 1}}})",
       {},
       "json: cannot unmarshal object into field Index of type record"},
      {R"({"Index": {"Size": true}})", {}, "json: cannot unmarshal bool into field Index of type record"},
  };
  for (const auto& c : cases) {
    Index index;
    std::string after = "unset";
    JsonObject fields{{{"Url", &index.url}, {"Size", &index.size}}};
    Result<void> read = decodeJsonRecord(c.json, {{"Index", &fields}, {"After", &after}});
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(read.has_value()) << c.json << " -> " << read.error().text;
      EXPECT_EQ(index, c.index) << c.json;
    } else {
      ASSERT_FALSE(read.has_value()) << c.json;
      EXPECT_EQ(read.error().text, c.error) << c.json;
    }
  }
  // The members after an object field are the record's own again.
  std::string url, after;
  JsonObject fields{{{"Url", &url}}};
  ASSERT_TRUE(decodeJsonRecord(R"({"Index": {"Url": "u", "After": "inner"}, "After": "outer"})",
                               {{"Index", &fields}, {"After", &after}}));
  EXPECT_EQ(url, "u");
  EXPECT_EQ(after, "outer");
}
