#include "zip/windows_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WindowsNames, NamesWindowsWouldMisreadAreRefusedInEveryElement) {
  const struct {
    std::string name;
    bool held;
  } cases[] = {
      {"src/server.js", true},
      {"node_modules/.bin/x", true},
      {"a..b/c", true},
      {"./a/../b", true},
      {"", true},
      // Device names, in any letter case, with any extension, as any element.
      {"CON", false},
      {"con.txt", false},
      {"lib/Aux.js", false},
      {"nul/x.js", false},
      {"Prn.tar.gz", false},
      {"COM1", false},
      {"com9.log", false},
      {"LPT1/x", false},
      {"lpt9", false},
      {"con .txt", false},  // Windows drops the blanks before the extension
      {"a\\AUX", false},
      // Near misses are ordinary names.
      {"console.js", true},
      {"com10.txt", true},
      {"com0", true},
      {"lpt", true},
      {"auxiliary/x.js", true},
      {"x.con", true},
      {"nul_", true},
      // A ":" names a stream of another file; these characters and control characters Windows refuses.
      {"file.txt:stream", false},
      {"a:b/c", false},
      {"C:evil", false},
      {"a<b", false},
      {"a>b", false},
      {"a\"b", false},
      {"a|b", false},
      {"a?b", false},
      {"a*b", false},
      {"tab\there", false},
      {std::string("a\x1f", 2), false},
      // Windows drops a trailing dot or blank, so the name would become another.
      {"trailing.", false},
      {"trailing ", false},
      {"dir./x", false},
      {"dir /x", false},
      {"...", false},
      {" lead", true},
      {".hidden", true},
      // Names that are not valid UTF-8: Windows would turn each bad byte into U+FFFD, so two of
      // them could land on one file.
      {"\xD6\xD0\xCE\xC4.txt", false},
      {"src/\x93\xFA\x95\xB6", false},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // an overlong "/"
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xC3\xA9t\xC3\xA9/\xE2\x82\xAC/\xF0\x9F\x96\xA8.js", true},
  };
  for (const auto& c : cases) EXPECT_EQ(windowsCanHold(c.name), c.held) << "name \"" << c.name << "\"";
}

TEST(WindowsNames, FoldingTakesLettersAsWindowsComparesThem) {
  const struct {
    std::string name;
    std::string folded;
  } cases[] = {
      {"Src/Server.JS", "SRC/SERVER.JS"},
      {"@[`{", "@[`{"},
      {"\xC3\xA9.js", "\xC3\x89.JS"},            // é as É
      {"\xC3\x89.js", "\xC3\x89.JS"},            // É as it is
      {"\xC3\x9F", "\xC3\x9F"},                  // ß has no simple upper-case form
      {"\xCE\xB1\xCF\x82", "\xCE\x91\xCE\xA3"},  // Greek alpha and final sigma
      {"\xD0\xB6", "\xD0\x96"},                  // Cyrillic zhe
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\xA8"},  // beyond the plane: as it is
      {"\xFF.js", "\xFF.JS"},                    // a byte that is not UTF-8 stays
  };
  for (const auto& c : cases) EXPECT_EQ(foldCase(c.name), c.folded) << c.name;
}

}  // namespace
