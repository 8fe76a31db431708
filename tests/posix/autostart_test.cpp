/*
 * Checks how the autostart entry is found, written and removed. Every test points XDG_CONFIG_HOME
 * or HOME at a temporary folder, so setAutostart and autostartOn work there and not on the user's
 * own settings. The state lives in the file itself: what the tests place on disk by hand decides
 * what autostartOn reports.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/native_paths.h"
#include "posix/env_override.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

TEST(Autostart, RegisteredExactlyWhenTheEntryIsARegularFile) {
  struct {
    const char* name;
    // Puts the disk into the case's state before autostartOn is asked; the lambdas capture
    // nothing, so they convert to this plain function pointer.
    void (*prepare)(const fs::path& entry);
    bool registered;
  } cases[] = {
      {"no autostart folder", [](const fs::path&) {}, false},
      {"empty file", [](const fs::path& e) { writeFileText(e, ""); }, true},
      {"another program's entry",
       [](const fs::path& e) { writeFileText(e, "[Desktop Entry]\nExec=/opt/x\n"); }, true},
      {"a folder at the name", [](const fs::path& e) { fs::create_directories(e); }, false},
      {"a link to a file",
       [](const fs::path& e) {
         writeFileText(e.parent_path() / "real.desktop", "");
         fs::create_symlink(e.parent_path() / "real.desktop", e);
       },
       true},
      {"a dangling link",
       [](const fs::path& e) {
         // No file is written in this case, so the folder that holds the link must be made
         // explicitly.
         fs::create_directories(e.parent_path());
         fs::create_symlink(e.parent_path() / "gone.desktop", e);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case keeps one case's entry from deciding the next.
    TempFolder config;
    EnvOverride xdg("XDG_CONFIG_HOME", pathText(config.path()));
    c.prepare(config / "autostart" / "kelvarine-agent.desktop");
    EXPECT_EQ(autostartOn(), c.registered);
  }
}

TEST(Autostart, RegisteringWritesAnEntryThatStartsThisExecutable) {
  TempFolder config;
  // Neither "missing" nor "config" exists yet, so registering has to create the whole chain of
  // folders.
  EnvOverride xdg("XDG_CONFIG_HOME", pathText(config / "missing" / "config"));
  setAutostart(true);
  fs::path entry = config / "missing" / "config" / "autostart" / "kelvarine-agent.desktop";
  ASSERT_TRUE(fs::is_regular_file(entry));
  EXPECT_TRUE(autostartOn());
  std::string text = readFileText(entry);
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
  // The newlines on both sides make this match a whole line. The unescaped path matches only while
  // it holds no character that an Exec value escapes.
  EXPECT_NE(text.find("\nExec=\"" + *ownExecutablePath() + "\"\n"), std::string::npos) << text;
  struct stat st;
  ASSERT_EQ(stat(entry.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // Registering again replaces another program's entry.
  writeFileText(entry, "[Desktop Entry]\nExec=/opt/other\n");
  setAutostart(true);
  EXPECT_NE(readFileText(entry).find(*ownExecutablePath()), std::string::npos);
}

TEST(Autostart, RemovingDeletesTheEntryAndIsQuietWhenThereIsNone) {
  TempFolder config;
  EnvOverride xdg("XDG_CONFIG_HOME", pathText(config.path()));
  setAutostart(true);
  ASSERT_TRUE(autostartOn());
  setAutostart(false);
  EXPECT_FALSE(autostartOn());
  EXPECT_FALSE(fs::exists(config / "autostart" / "kelvarine-agent.desktop"));
  setAutostart(false);
  EXPECT_FALSE(autostartOn());
  // Only the entry is removed; the folder may hold other programs' entries.
  EXPECT_TRUE(fs::is_directory(config / "autostart"));
}

TEST(Autostart, WithoutXdgConfigHomeTheEntryLivesInDotConfig) {
  TempFolder home;
  EnvOverride xdg("XDG_CONFIG_HOME", std::nullopt);
  EnvOverride homeVar("HOME", pathText(home.path()));
  setAutostart(true);
  EXPECT_TRUE(fs::is_regular_file(home / ".config" / "autostart" / "kelvarine-agent.desktop"));
  EXPECT_TRUE(autostartOn());

  // Nested inside homeVar: this override saves the temporary path and is destroyed first, after
  // which homeVar puts the original HOME back.
  EnvOverride noHome("HOME", std::nullopt);
  // The entry written above still exists, but with neither variable set there is no path that
  // leads to it.
  EXPECT_FALSE(autostartOn());
  setAutostart(true);  // nowhere to write: nothing happens
}
