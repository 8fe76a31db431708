#include "base/base64.h"

#include <gtest/gtest.h>

namespace {

struct Decoded {
  std::string_view text;
  std::string bytes;
};

struct Refused {
  std::string_view text;
  std::size_t offset;  // named in the error
};

}  // namespace

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
  // The examples of RFC 4648 section 10.
  const Decoded cases[] = {{"", ""},
                           {"Zg==", "f"},
                           {"Zm8=", "fo"},
                           {"Zm9v", "foo"},
                           {"Zm9vYg==", "foob"},
                           {"Zm9vYmE=", "fooba"},
                           {"Zm9vYmFy", "foobar"}};
  for (const Decoded& c : cases) {
    EXPECT_EQ(base64Encode(c.bytes), c.text);
    EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (std::size_t n = 0; n <= all.size(); n += 85) {
    std::string bytes = all.substr(0, n) + all.substr(all.size() - n);
    EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes) << n;
  }
  EXPECT_EQ(base64Encode("\xfb\xff\xbf"), "+/+/");
}

TEST(Base64, SkipsLineBreaksAnywhere) {
  const Decoded cases[] = {
      {"Zm9v\r\nYmFy\r\n", "foobar"},
      {"\nZ\rm\n9\r\nvYg=\n=", "foob"},
      {"Zm9vYg==\n\r\n", "foob"},
      {"\r\n", ""},
  };
  for (const Decoded& c : cases) EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
}

TEST(Base64, AcceptsNonZeroBitsBeforePadding) {
  // "Zh==" and "Zm9=" carry set bits that no byte takes; like the common decoders, they are
  // dropped rather than refused.
  EXPECT_EQ(base64Decode("Zh=="), "f");
  EXPECT_EQ(base64Decode("Zm9="), "fo");
}

TEST(Base64, RefusesWhatIsNotStandardBase64) {
  const Refused cases[] = {
      {"Zm9v YmFy", 4},      // a blank
      {"Zm9v\tYmFy", 4},     // a tab
      {"Zm9vYmF-", 7},       // URL-safe alphabet
      {"Zm9vYmF_", 7},       // the same
      {"Zm9\xc3\xa4", 3},    // a byte beyond ASCII
      {"Zm9", 3},            // padding missing
      {"Zg", 2},             // the same
      {"Zg=", 3},            // half the padding
      {"Z", 1},              // a lone character
      {"Zm9vY", 5},          // a length that is not a multiple of four
      {"Zm9v\r\nY\r\n", 9},  // also after the line breaks are skipped
      {"Z===", 1},           // padding in the second place
      {"====", 0},           // padding alone
      {"Zg=g", 3},           // data after padding within the group
      {"Zg==Zm9v", 4},       // data after the padded group
      {"Zg==\r\n=", 6},      // padding after the padded group
      {"Zm9v=", 4},          // padding beginning a group
  };
  for (const Refused& c : cases) {
    Result<std::string> result = base64Decode(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().text, "illegal base64 data at input byte " + std::to_string(c.offset)) << c.text;
  }
}
