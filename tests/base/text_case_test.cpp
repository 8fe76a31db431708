#include "base/text_case.h"

#include <gtest/gtest.h>

TEST(TextCase, EqualFoldIsSimpleCaseFolding) {
  EXPECT_TRUE(equalFold("Version", "vERSION"));
  EXPECT_TRUE(
      equalFold("\xe2\x84\xaa"
                "ey",
                "key"));  // the Kelvin sign folds to k
  EXPECT_FALSE(equalFold("Version", "Versio"));
  EXPECT_FALSE(equalFold("ver_sion", "version"));
  EXPECT_FALSE(equalFold("Vers\xc3\xafon", "Version"));
}

// The two rules side by side: lowerCase changes the letters A to Z alone and byte for byte, so a
// text that equalFold matches across a character beyond ASCII stays apart under it.
TEST(TextCase, LowerCaseTouchesOnlyTheLettersAToZ) {
  struct {
    const char* a;
    const char* b;
    bool lowerCaseEqual;
    bool foldEqual;
  } cases[] = {
      {"HTTP_Proxy", "http_proxy", true, true},
      {"ABCDEF0123", "abcdef0123", true, true},
      {"\xe2\x84\xaa", "k", false, true},                        // Kelvin sign
      {"\xc5\xbf", "S", false, true},                            // long s
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9", false, false},  // É is no letter A to Z
      {"a\xff", "A\xff", true, true},                            // a stray byte is kept as it is
      {"a\xff", "a\xfe", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lowerCase(c.a) == lowerCase(c.b), c.lowerCaseEqual) << c.a << " / " << c.b;
    EXPECT_EQ(equalFold(c.a, c.b), c.foldEqual) << c.a << " / " << c.b;
  }
  EXPECT_EQ(lowerCase("GR\xc3\x9cN"), "gr\xc3\x9cn");  // Ü stays as it is
}
