#include "base/paths.h"

#include <gtest/gtest.h>

struct CleanCase {
  const char* in;
  const char* out;
};

TEST(Paths, WindowsCleaning) {
  CleanCase cases[] = {
      {"", "."},
      {"a", "a"},
      {"a/b\\c", "a\\b\\c"},
      {"a\\\\b\\", "a\\b"},
      {"a\\.\\b", "a\\b"},
      {"a\\..\\b", "b"},
      {"a\\b\\..\\..\\..", ".."},
      {"..\\..\\a", "..\\..\\a"},
      {"\\..\\a", "\\a"},
      {"C:", "C:."},
      {"C:\\", "C:\\"},
      {"C:\\..\\x", "C:\\x"},
      {"c:/Users/u/./AppData//Local/", "c:\\Users\\u\\AppData\\Local"},
      {"D:\\Agent\\data\\..\\app", "D:\\Agent\\app"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\server\\share\\a\\..\\..", "\\\\server\\share\\"},
      {"//server/share/x", "\\\\server\\share\\x"},
      {"a/../c:", ".\\c:"},
      {"a/../c:/x", ".\\c:\\x"},
  };
  for (const auto& c : cases) EXPECT_EQ(windowsPaths::clean(c.in), c.out) << c.in;
}

TEST(Paths, PosixCleaning) {
  CleanCase cases[] = {
      {"", "."},
      {"a//b/", "a/b"},
      {"a/./b", "a/b"},
      {"a/../b", "b"},
      {"../../a", "../../a"},
      {"/../a", "/a"},
      {"/", "/"},
      {"a\\b", "a\\b"},
      {"a/b/../../..", ".."},
      {"/home/u/.local/share/../share/Kelvarine", "/home/u/.local/share/Kelvarine"},
  };
  for (const auto& c : cases) EXPECT_EQ(posixPaths::clean(c.in), c.out) << c.in;
}

TEST(Paths, JoinSkipsEmptyElementsAndCleans) {
  EXPECT_EQ(windowsPaths::join({"D:\\Users\\u\\AppData\\Local", "Kelvarine"}),
            "D:\\Users\\u\\AppData\\Local\\Kelvarine");
  EXPECT_EQ(windowsPaths::join({"", "Kelvarine"}), "Kelvarine");
  EXPECT_EQ(windowsPaths::join({"D:\\Agent\\launcher.exe", ".."}), "D:\\Agent");
  EXPECT_EQ(windowsPaths::join({"D:\\Agent\\", "data", "logs"}), "D:\\Agent\\data\\logs");
  EXPECT_EQ(windowsPaths::join({"", ""}), "");
  EXPECT_EQ(posixPaths::join({"/opt/klv/launcher", ".."}), "/opt/klv");
  EXPECT_EQ(posixPaths::join({"", "Kelvarine"}), "Kelvarine");
  EXPECT_EQ(posixPaths::join({"/home/u/", "/.local/", "share"}), "/home/u/.local/share");
}

TEST(Paths, WindowsVolumeNames) {
  struct {
    const char* path;
    std::size_t length;
  } cases[] = {{"C:\\x", 2},    {"c:", 2},         {"1:\\x", 0},    {"\\\\host\\share\\x", 12},
               {"\\\\host", 0}, {"\\\\\\x\\y", 0}, {"\\\\.\\x", 0}, {"\\x", 0},
               {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(windowsPaths::volumeLength(c.path), c.length) << c.path;
}

TEST(Paths, WindowsExtendedLengthForm) {
  CleanCase cases[] = {
      {"C:\\a\\b", "\\\\?\\C:\\a\\b"},
      {"c:/Users/u/AppData/Local", "\\\\?\\c:\\Users\\u\\AppData\\Local"},
      {"C:\\agent\\.\\app\\1.4.2\\..\\1.4.3", "\\\\?\\C:\\agent\\app\\1.4.3"},
      {"C:\\a\\\\b\\", "\\\\?\\C:\\a\\b"},
      {"C:\\", "\\\\?\\C:\\"},
      {"C:/", "\\\\?\\C:\\"},
      {"C:\\..\\a", "\\\\?\\C:\\a"},
      {"\\\\server\\share\\x", "\\\\?\\UNC\\server\\share\\x"},
      {"//server/share/a/../x", "\\\\?\\UNC\\server\\share\\x"},
      {"\\\\server\\share", "\\\\?\\UNC\\server\\share"},
      {"\\\\server\\share\\..\\..\\x", "\\\\?\\UNC\\server\\share\\x"},
      // Already in the system's own namespaces: taken as they are, ".." and all.
      {"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\a\\..\\b"},
      {"\\\\?\\UNC\\server\\share\\x", "\\\\?\\UNC\\server\\share\\x"},
      {"\\\\.\\pipe\\agent", "\\\\.\\pipe\\agent"},
      // Not absolute: cleaned only, as the prefix would make them absolute.
      {"a\\..\\b/c", "b\\c"},
      {"\\a\\.\\b", "\\a\\b"},
      {"C:a\\b", "C:a\\b"},
      {"C:", "C:."},
  };
  for (const auto& c : cases) EXPECT_EQ(windowsPaths::extendedLength(c.in), c.out) << c.in;
}
