/*
 * Runs removeTree and AppendFile::create against real files and checks what is left on disk. Each
 * test builds its own content under a fresh TempFolder, makes the call, and then looks at the disk
 * again, both for what had to go and for what had to survive.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "support/succeeded.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(RemoveTree, RemovesAFolderWithNestedContent) {
  TempFolder home;
  writeFileText(home / "v" / "a" / "b" / "c.txt", "c");
  writeFileText(home / "v" / "top.txt", "t");
  fs::create_directories(home / "v" / "empty");
  EXPECT_TRUE(succeeded(removeTree(pathText(home / "v"))));
  EXPECT_FALSE(fs::exists(home / "v"));
  // Removal stops at the path it was given, so the parent folder stays.
  EXPECT_TRUE(fs::exists(home.path()));
}

TEST(RemoveTree, RemovesASingleFileAndAcceptsAMissingPath) {
  TempFolder home;
  writeFileText(home / "f.txt", "f");
  EXPECT_TRUE(succeeded(removeTree(pathText(home / "f.txt"))));
  EXPECT_FALSE(fs::exists(home / "f.txt"));
  EXPECT_TRUE(succeeded(removeTree(pathText(home / "missing"))));
}

TEST(RemoveTree, RemovesALinkWithoutTouchingWhatItPointsTo) {
  TempFolder home;
  writeFileText(home / "kept" / "precious.txt", "keep me");
  fs::create_directories(home / "v");
  // With an error_code the call reports a refused link instead of throwing, so a system without
  // folder links skips the test.
  std::error_code linkError;
  fs::create_directory_symlink(home / "kept", home / "v" / "link", linkError);
  if (linkError) GTEST_SKIP() << "no folder links here: " << linkError.message();
  EXPECT_TRUE(succeeded(removeTree(pathText(home / "v"))));
  EXPECT_FALSE(fs::exists(home / "v"));
  // A removal that followed the link inside "v" would have deleted this file.
  EXPECT_EQ(readFileText(home / "kept" / "precious.txt"), "keep me");
}

TEST(AppendFileCreate, EmptiesAnExistingFileAndNamesThePathInErrors) {
  TempFolder home;
  writeFileText(home / "a.zip.tmp", "old content that must go");
  {
    // The inner scope destroys the AppendFile before its content is read back.
    Result<AppendFile> file = AppendFile::create(pathText(home / "a.zip.tmp"));
    ASSERT_TRUE(file.has_value()) << file.error().text;
    EXPECT_TRUE(file->write("new"));
  }
  EXPECT_EQ(readFileText(home / "a.zip.tmp"), "new");
  fs::create_directories(home / "folder");
  Result<AppendFile> onFolder = AppendFile::create(pathText(home / "folder"));
  ASSERT_FALSE(onFolder.has_value());
  EXPECT_NE(onFolder.error().text.find(pathText(home / "folder")), std::string::npos)
      << onFolder.error().text;
}

}  // namespace
