// The paths that the Windows file calls are given.
#include <gtest/gtest.h>

#include "platform/win32/wide.h"
#include "support/current_folder.h"
#include "support/temp_folder.h"

TEST(WidePath, EveryPathReachesTheFileCallsAbsoluteInItsExtendedForm) {
  TempFolder home;
  // The relative cases resolve against this folder, and "C:x" does too, since it is the current
  // folder of its own drive.
  CurrentFolder current(home.path());
  const std::string folder = pathText(home.path());  // "C:\users\...\klv-test-..."
  const std::string drive = folder.substr(0, 2);
  // Each round adds 37 characters, so the loop ends after nine with 333, past the 260 of MAX_PATH
  // even before the folder is put in front.
  std::string deep;
  while (deep.size() <= 300) deep += "node_modules\\printer-driver-bindings\\";
  struct {
    const char* what;
    std::string path;
    std::string wide;
  } cases[] = {
      {"drive path", folder + "/a/./b", "\\\\?\\" + folder + "\\a\\b"},
      {"UNC path", "\\\\server\\share\\a\\..\\b", "\\\\?\\UNC\\server\\share\\b"},
      {"extended path", "\\\\?\\" + folder + "\\a\\..\\b", "\\\\?\\" + folder + "\\a\\..\\b"},
      {"relative", "a\\..\\b/c", "\\\\?\\" + folder + "\\b\\c"},
      {"relative, past the old limit", deep + "index.js", "\\\\?\\" + folder + "\\" + deep + "index.js"},
      {"above the current folder", "..\\x", "\\\\?\\" + pathText(home.path().parent_path()) + "\\x"},
      {"from the root of the current drive", "\\x\\y", "\\\\?\\" + drive + "\\x\\y"},
      {"from the drive's current folder", drive + "x", "\\\\?\\" + folder + "\\x"},
      {"a share without its name", "\\\\server", "\\\\server"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(narrow(widePath(c.path)), c.wide) << c.what;
}
