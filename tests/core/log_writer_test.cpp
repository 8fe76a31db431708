/*
 * Drives LogWriter against real files in a temporary folder, from the first append to the point
 * where a log cannot be moved aside. The writer rotates before a write, never in the middle of
 * one: it looks at the size the log already has, so the order of the writes decides which bytes
 * end in the log and which in the backup. The fixture opens its writer on the first write, so a
 * test must lay out the old log and any obstacle before that. A test that needs another limit or a
 * failing open makes its own writer.
 */
#include "core/log_writer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/runtime_layout.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kLimit = 5'242'880;

class LogWriterTest : public ::testing::Test {
 protected:
  // Declared before log and backup, whose initialisers are built from it.
  TempFolder dir;
  fs::path log = dir / "agent.log";
  fs::path backup = dir / "agent.1.log";

  void existing(std::size_t size) { writeFileText(log, std::string(size, 'o')); }

  // Writes through a fresh writer that stays open for the test.
  void write(const std::string& bytes) {
    // The second part is true on success, despite its name. The count must cover all bytes, also
    // when a rotation came first or failed.
    auto [n, error] = writer().write(bytes);
    EXPECT_EQ(n, static_cast<std::int64_t>(bytes.size()));
    EXPECT_TRUE(error);
  }

  LogWriter& writer() {
    if (!writer_) {
      writer_ = std::make_unique<LogWriter>(pathText(log), kLimit);
      writer_->open();
    }
    return *writer_;
  }

  // Closes here so that a failing close fails the test; the writer may be null, after a skip or a
  // reset.
  void TearDown() override {
    if (writer_) {
      EXPECT_TRUE(writer_->close());
    }
  }

  // Last member, so it is destroyed before the folder that holds its file.
  std::unique_ptr<LogWriter> writer_;
};

}  // namespace

TEST_F(LogWriterTest, AMissingLogIsCreatedAndAnExistingOneAppendedTo) {
  write("first\n");
  write("second\n");
  EXPECT_EQ(readFileText(log), "first\nsecond\n");

  // A writer of its own over 1000 bytes: one more byte gives 1001, so opening did not truncate the
  // file.
  fs::path other = dir / "other.log";
  writeFileText(other, std::string(1000, 'o'));
  LogWriter w(pathText(other), kLimit);
  w.open();
  w.write("x");
  EXPECT_EQ(fs::file_size(other), 1001u);
  ignoreError(w.close());
}

TEST_F(LogWriterTest, TheLimitItselfIsNotPastIt) {
  existing(kLimit);
  write("x");  // n was exactly the limit: appended
  EXPECT_EQ(fs::file_size(log), static_cast<std::uintmax_t>(kLimit + 1));
  EXPECT_FALSE(fs::exists(backup));
  write("y");  // now past it: rotated first
  EXPECT_EQ(fs::file_size(backup), static_cast<std::uintmax_t>(kLimit + 1));
  EXPECT_EQ(readFileText(log), "y");
}

TEST_F(LogWriterTest, ALogPastTheLimitMovesAsideOnTheFirstWrite) {
  existing(6'000'000);
  write("fresh");
  EXPECT_EQ(fs::file_size(backup), 6'000'000u);
  EXPECT_EQ(readFileText(log), "fresh");
}

// The log may overshoot: 5,242,870 bytes plus 20 make 5,242,890, ten past the limit, with no
// rotation yet. Only the next write moves it aside, and the 20 bytes are found unsplit at their
// old offset in the backup.
TEST_F(LogWriterTest, AWriteThatCrossesTheLimitIsWrittenWhole) {
  existing(kLimit - 10);
  std::string crossing(20, 'c');
  write(crossing);
  EXPECT_EQ(fs::file_size(log), static_cast<std::uintmax_t>(kLimit + 10));
  EXPECT_FALSE(fs::exists(backup));
  write("next");
  EXPECT_EQ(readFileText(log), "next");
  EXPECT_EQ(readFileText(backup).substr(kLimit - 10), crossing);
}

TEST_F(LogWriterTest, TheNewerBackupReplacesTheOlder) {
  existing(kLimit + 1);
  write(std::string(kLimit + 1, 'a'));  // rotates the old log, then fills the new one past the limit
  write("b");                           // rotates again: the backup is now the a's
  EXPECT_EQ(readFileText(backup), std::string(kLimit + 1, 'a'));
  EXPECT_EQ(readFileText(log), "b");
  // Just the log and one backup remain: the older backup was overwritten, not renamed to a further
  // number.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 2u);
}

TEST_F(LogWriterTest, AFailedRenameLosesNothingAndIsTriedAgain) {
  existing(kLimit + 1);
  fs::create_directories(backup / "blocking");  // a folder at the backup's name cannot be replaced
  write("one");
  write("two");
  // Both writes went to the oversized log: its 5,242,881 bytes plus 3 and 3.
  EXPECT_EQ(fs::file_size(log), static_cast<std::uintmax_t>(kLimit + 1 + 6));
  EXPECT_TRUE(readFileText(log).ends_with("onetwo"));
  // With the obstacle gone, the same open writer rotates on its next write; it needs no reopening.
  fs::remove_all(backup);
  write("three");
  EXPECT_EQ(readFileText(log), "three");
  EXPECT_TRUE(readFileText(backup).ends_with("onetwo"));
}

TEST_F(LogWriterTest, AFileHeldOpenByAnotherProgramPostponesTheRotationAndLosesNothing) {
  if (std::string(platformName()) != "windows") GTEST_SKIP() << "an open file does not stop a rename here";
  for (const fs::path& held : {backup, log}) {
    SCOPED_TRACE(pathText(held));
    existing(kLimit + 1);
    writeFileText(backup, "old backup");
    {
      std::ifstream holder(held);  // opened without sharing deletion, as many programs do
      write("one");
      EXPECT_TRUE(readFileText(log).ends_with("one"));
      EXPECT_EQ(readFileText(backup), "old backup");
    }
    // The holder's scope has ended and its handle is closed, so this write can rotate, taking
    // "one" along into the backup.
    write("two");
    EXPECT_EQ(readFileText(log), "two");
    EXPECT_TRUE(readFileText(backup).ends_with("one"));
    // The next round lays out new files, and write() must open a fresh writer on them; the reset
    // also keeps TearDown from closing this one twice.
    ASSERT_TRUE(writer_->close());
    writer_.reset();
  }
}

TEST(LogWriter, ALogThatCannotBeMovedAsideIsEmptiedAtTwiceItsLimit) {
  struct {
    const char* what;
    bool windowsOnly;
  } cases[] = {
      {"a folder at the backup's name", false},
      {"a reader that does not let the file be moved", true},
  };
  for (const auto& c : cases) {
    if (c.windowsOnly && std::string(platformName()) != "windows") continue;
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const fs::path log = dir / "agent.log";
    writeFileText(log, std::string(1500, 'o'));
    if (!c.windowsOnly) fs::create_directories(dir / "agent.1.log" / "blocking");
    std::ifstream holder;
    if (c.windowsOnly) holder.open(log);  // opened without sharing deletion, as many programs do
    LogWriter w(pathText(log), 1000);     // above the notice's length
    ASSERT_TRUE(w.open());
    // Past the limit, the move fails at each write, and nothing is lost below twice the limit.
    for (const std::string& piece : {std::string("a"), std::string(498, 'b'), std::string("c")})
      EXPECT_TRUE(w.write(piece).second);
    // 1500 + 1 + 498 + 1 = 2000, exactly twice the limit of 1000, and all of it is still there.
    // The write of "d" then empties the log and puts a notice before its own byte; "e" is simply
    // appended, as the log is small again.
    EXPECT_EQ(fs::file_size(log), 1500u + 1 + 498 + 1);
    EXPECT_TRUE(w.write("d").second);
    EXPECT_TRUE(w.write("e").second);
    const std::string text = readFileText(log);
    EXPECT_TRUE(text.starts_with("--- Protokoll geleert: über 2000 Byte, und es ließ sich nicht nach " +
                                 pathText(dir / "agent.1.log") + " verschieben: "))
        << text;
    EXPECT_TRUE(text.ends_with(" ---\nde")) << text;
    EXPECT_TRUE(w.close());
  }
}

// A folder at the log's path makes open() fail. Writes then still report all 100 bytes as written,
// so a caller sees no error from a missing log.
TEST(LogWriter, AFileThatCannotBeOpenedDropsEverythingQuietly) {
  TempFolder dir;
  fs::create_directories(dir / "agent.log");
  LogWriter w(pathText(dir / "agent.log"), kLimit);
  EXPECT_FALSE(w.open());
  auto [n, error] = w.write(std::string(100, 'x'));
  EXPECT_EQ(n, 100);
  EXPECT_TRUE(error);
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(fs::is_directory(dir / "agent.log"));
}

// Only a lower-case ".log" ending is replaced; other names, even "agent.LOG" or a bare "log", get
// ".1.log" appended. The name is worked out as text, so the backslash path gives the same result
// on every platform.
TEST(LogWriter, BackupNames) {
  struct {
    const char* path;
    const char* backup;
  } cases[] = {{"agent.log", "agent.1.log"},
               {"agent.LOG", "agent.LOG.1.log"},
               {"agent", "agent.1.log"},
               {"log", "log.1.log"},
               {"C:\\D\\logs\\agent.log", "C:\\D\\logs\\agent.1.log"}};
  for (const auto& c : cases) EXPECT_EQ(backupName(c.path), c.backup);
}
