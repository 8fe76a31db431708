#include "zip/extraction_places.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct EntryCase {
  std::string name;
  std::optional<std::string> windows;  // where it lands below C:\d\v.tmp; none when refused
  std::optional<std::string> posix;    // where it lands below /d/v.tmp; none when refused
};

const std::string kRefusedEntry = "<refused>";

std::string shown(const std::optional<std::string>& path) { return path ? *path : kRefusedEntry; }

TEST(EntryPath, HostileAndOddNamesLandBelowTheDestinationOrAreRefused) {
  const std::optional<std::string> refused;
  const EntryCase cases[] = {
      {"app/src/server.js", R"(C:\d\v.tmp\app\src\server.js)", "/d/v.tmp/app/src/server.js"},
      {"../evil.txt", refused, refused},
      {"a/../../evil.txt", refused, refused},
      {"a/b/../../../evil.txt", refused, refused},
      {"/abs/x.txt", R"(C:\d\v.tmp\abs\x.txt)", "/d/v.tmp/abs/x.txt"},
      {"a/../b.txt", R"(C:\d\v.tmp\b.txt)", "/d/v.tmp/b.txt"},
      {R"(..\evil)", refused, refused},
      {R"(a\b\c.txt)", R"(C:\d\v.tmp\a\b\c.txt)", "/d/v.tmp/a/b/c.txt"},
      // A drive in the middle of a path is an ordinary element there (on Windows a stream name).
      {R"(C:\evil)", R"(C:\d\v.tmp\C:\evil)", "/d/v.tmp/C:/evil"},
      {"C:evil", R"(C:\d\v.tmp\C:evil)", "/d/v.tmp/C:evil"},
      {R"(\\server\share\x)", R"(C:\d\v.tmp\server\share\x)", "/d/v.tmp/server/share/x"},
      {R"(dir\file\)", R"(C:\d\v.tmp\dir\file)", "/d/v.tmp/dir/file"},
      {"dir/", R"(C:\d\v.tmp\dir)", "/d/v.tmp/dir"},
      {"", R"(C:\d\v.tmp)", "/d/v.tmp"},
      {".", R"(C:\d\v.tmp)", "/d/v.tmp"},
      {"a/..", R"(C:\d\v.tmp)", "/d/v.tmp"},
      {"..", refused, refused},
      {std::string("a\0b.txt", 7), refused, refused},
      {std::string("\0", 1), refused, refused},
      // A sibling that shares the destination's name as a prefix is outside.
      {"../v.tmpx/evil", refused, refused},
      {"../v.tmp/back-in.txt", R"(C:\d\v.tmp\back-in.txt)", "/d/v.tmp/back-in.txt"},
      // Letter case counts: the destination's own name in other letters is another folder.
      {"../V.TMP/x", refused, refused},
      {"a//b///c", R"(C:\d\v.tmp\a\b\c)", "/d/v.tmp/a/b/c"},
      {"./a/./b", R"(C:\d\v.tmp\a\b)", "/d/v.tmp/a/b"},
  };
  for (const EntryCase& c : cases) {
    EXPECT_EQ(shown(windowsEntryPath(R"(C:\d\v.tmp)", c.name)), shown(c.windows)) << "name " << c.name;
    EXPECT_EQ(shown(posixEntryPath("/d/v.tmp", c.name)), shown(c.posix)) << "name " << c.name;
  }
}

TEST(EntryPath, DestinationIsCleanedBeforeTheComparison) {
  EXPECT_EQ(shown(windowsEntryPath(R"(C:\d\.\v.tmp\)", "x")), R"(C:\d\v.tmp\x)");
  EXPECT_EQ(shown(posixEntryPath("/d//v.tmp/", "x")), "/d/v.tmp/x");
  EXPECT_EQ(shown(windowsEntryPath(R"(\\server\share\v)", R"(..\..\x)")), kRefusedEntry);
  EXPECT_EQ(shown(windowsEntryPath(R"(\\server\share\v)", "a")), R"(\\server\share\v\a)");
}

}  // namespace
