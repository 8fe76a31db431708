/*
 * Tests reading a file at chosen offsets, the text of a failed open, and the lock that
 * openUnwritable holds on Windows. Each test works on a path in a temporary folder of its own, so
 * none depends on another's files.
 */
#include "platform/input_file.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/runtime_layout.h"
#include "support/temp_folder.h"

TEST(InputFile, ReadsAtAnyOffsetAndFewerOnlyAtTheEnd) {
  TempFolder folder;
  writeFileText(folder / "data.bin", "0123456789");
  Result<InputFile> file = InputFile::open(pathText(folder / "data.bin"));
  ASSERT_TRUE(file) << file.error().text;
  EXPECT_EQ(file->size().value_or(0), 10u);
  // A read across the end gives what is left: 10 bytes asked at offset 7 of 10 give the 3 bytes
  // "789". At the end or far past it, the read succeeds with 0 bytes and is no error.
  struct {
    std::uint64_t offset;
    std::size_t n;
    const char* expected;
  } cases[] = {
      {0, 10, "0123456789"}, {3, 4, "3456"}, {7, 10, "789"}, {10, 5, ""}, {1ull << 40, 5, ""}, {4, 0, ""},
  };
  for (const auto& c : cases) {
    char buffer[16] = {};
    Result<std::size_t> got = file->readAt(c.offset, buffer, c.n);
    ASSERT_TRUE(got) << got.error().text;
    // The string takes its length from the count returned, so a wrong count shows even where the
    // bytes are right.
    EXPECT_EQ(std::string(buffer, *got), c.expected) << "at " << c.offset << ", " << c.n << " bytes";
  }
}

TEST(InputFile, MissingFileGivesTheSystemsText) {
  TempFolder folder;
  std::string path = pathText(folder / "missing.bin");
  Result<InputFile> file = InputFile::open(path);
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().text.starts_with("open " + path + ": ")) << file.error().text;
}

TEST(InputFile, AFileOpenedUnwritableCannotBeWrittenMeanwhileOnWindows) {
  if (std::string(platformName()) != "windows") GTEST_SKIP() << "this system has no such lock";
  TempFolder folder;
  const std::string path = pathText(folder / "archive.zip");
  writeFileText(path, "verified");
  {
    // The inner scope matters: held must be closed before the writer below opens the same path, or
    // that open would be refused.
    Result<InputFile> held = InputFile::openUnwritable(path);
    ASSERT_TRUE(held) << held.error().text;
    EXPECT_FALSE(AppendFile::open(path).has_value()) << "no writer while it is held";
    EXPECT_TRUE(InputFile::open(path).has_value()) << "readers are welcome";
  }
  {
    Result<AppendFile> writer = AppendFile::open(path);
    ASSERT_TRUE(writer) << writer.error().text;
    EXPECT_FALSE(InputFile::openUnwritable(path).has_value()) << "not while a writer has it open";
  }
  // Both earlier handles are closed by now, so neither lock outlives its owner.
  EXPECT_TRUE(InputFile::openUnwritable(path).has_value());
}
