/*
 * Checks the text of the autostart entry: how a launcher's path becomes a quoted Exec argument,
 * and the complete file built around it.
 */
#include "platform/posix/desktop_entry.h"

#include <gtest/gtest.h>

TEST(DesktopEntry, ExecArgumentQuotingAndValueEscaping) {
  struct {
    const char* path;
    // Two escapings are applied in turn: a"b is first quoted as a\"b, then each backslash is
    // doubled, giving a\\"b. A single backslash in the path therefore ends up as four.
    const char* exec;
  } cases[] = {
      {"/opt/klv/launcher", R"("/opt/klv/launcher")"},
      {"/home/u/Kelvarine Agent/launcher", R"("/home/u/Kelvarine Agent/launcher")"},
      {"/opt/a\"b", R"("/opt/a\\"b")"},
      {"/opt/$HOME/`x`", R"("/opt/\\$HOME/\\`x\\`")"},
      {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
      {"/opt/100%/x", R"("/opt/100%%/x")"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktopExecArgument(c.path), c.exec) << c.path;
}

TEST(DesktopEntry, EntryStartsTheLauncherWithoutArguments) {
  EXPECT_EQ(autostartDesktopEntry("/opt/Kelvarine Agent/launcher"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Kelvarine Agent\n"
            "Exec=\"/opt/Kelvarine Agent/launcher\"\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}
