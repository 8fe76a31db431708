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
  };
  for (const auto& c : cases) EXPECT_EQ(windowsCanHold(c.name), c.held) << "name \"" << c.name << "\"";
}

TEST(WindowsNames, FoldingTakesOnlyAsciiLettersAsEqual) {
  EXPECT_EQ(foldCase("Src/Server.JS"), "src/server.js");
  EXPECT_EQ(foldCase("@[`{"), "@[`{");
  EXPECT_EQ(foldCase("\xC3\x84.js"), "\xC3\x84.js");  // beyond ASCII every byte stays
}

}  // namespace
