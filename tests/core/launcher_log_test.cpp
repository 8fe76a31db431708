/*
 * Runs a LauncherLog against real files in a temporary folder and reads back what it wrote,
 * covering line format, concurrent writers, the move to a backup at a size limit, and a log path
 * that cannot be opened. Both content checks split the text with linesOf and strip the time with
 * kStamp, so the message after the stamp can be compared exactly. Each test has its own folder and
 * log, so none depends on another's order.
 */
#include "core/launcher_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "core/fixed_values.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Ends in a space, so an empty message still matches. Callers pass match_continuous, which ties
// the match to the line's start.
const std::regex kStamp(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");

// A final line feed adds no empty entry, so the sizes checked below count real lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(LauncherLog, EachLineIsStampMessageAndOneLineFeed) {
  TempFolder dir;
  std::string path = pathText(dir / "launcher.log");
  // Text already there shows that opening appends; it takes index 0, hence the i + 1 below.
  writeFileText(path, "earlier run\n");
  {
    LauncherLog log;
    ASSERT_TRUE(log.openFile(path, FixedValues{}.logLimit));
    log.line("Start 1.0.0");
    log.line("already ends\n");
    log.line("");
  }
  std::string text = readFileText(path);
  std::vector<std::string> lines = linesOf(text);
  ASSERT_EQ(lines.size(), 4u) << text;
  EXPECT_EQ(lines[0], "earlier run");
  const char* messages[] = {"Start 1.0.0", "already ends", ""};
  for (int i = 0; i < 3; ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lines[i + 1], m, kStamp, std::regex_constants::match_continuous))
        << lines[i + 1];
    EXPECT_EQ(m.suffix().str(), messages[i]);
  }
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

TEST(LauncherLog, ManyTasksWritingAtOnceNeverInterleave) {
  TempFolder dir;
  std::string path = pathText(dir / "launcher.log");
  // The pattern below accepts one digit and the letters a to h, so more than eight tasks would
  // fail it.
  constexpr int kTasks = 8;
  constexpr int kLines = 300;
  {
    LauncherLog log;
    // The lines come to about 880 KB and are looked for in this one file, so the limit must stay
    // above that.
    ASSERT_TRUE(log.openFile(path, FixedValues{}.logLimit));
    std::vector<std::thread> tasks;
    for (int t = 0; t < kTasks; ++t) {
      tasks.emplace_back([&log, t] {
        // Long lines, so that a torn write would show.
        std::string filler(200 + t * 37, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i)
          log.line("task " + std::to_string(t) + " line " + std::to_string(i) + " " + filler);
      });
    }
    for (auto& task : tasks) task.join();
  }
  std::set<std::string> seen;
  for (const std::string& line : linesOf(readFileText(path))) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, kStamp, std::regex_constants::match_continuous)) << line;
    // Copied to a named string because the matches in parts point into it.
    std::string message = m.suffix();
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(message, parts, std::regex(R"(task (\d) line (\d+) ([a-h]+))"))) << message;
    int t = std::stoi(parts[1]);
    EXPECT_EQ(parts[3].str(), std::string(200 + t * 37, static_cast<char>('a' + t)));
    // A repeated line fails here, a lost one in the count of 2400 below.
    EXPECT_TRUE(seen.insert(parts[1].str() + "/" + parts[2].str()).second);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kTasks * kLines));
}

TEST(LauncherLog, AFileThatCannotBeOpenedIsAnErrorWithTheSystemsText) {
  TempFolder dir;
  // A folder at the log's path makes opening fail even for root, which permission bits would not.
  std::filesystem::create_directories(dir / "launcher.log");
  Result<AppendFile> file = AppendFile::open(pathText(dir / "launcher.log"));
  ASSERT_FALSE(file.has_value());
  EXPECT_TRUE(file.error().text.starts_with("open " + pathText(dir / "launcher.log") + ": "))
      << file.error().text;
}

TEST(LauncherLog, TheFileMovesToItsBackupPastTheLimitAndWholeLinesStay) {
  TempFolder dir;
  const std::string path = pathText(dir / "launcher.log");
  LauncherLog log;
  ASSERT_TRUE(log.openFile(path, 200));  // four lines of about 60 bytes pass it
  for (int i = 0; i < 6; ++i) log.line("line " + std::to_string(i) + " " + std::string(30, 'x'));
  const std::vector<std::string> backup = linesOf(readFileText(dir / "launcher.1.log"));
  const std::vector<std::string> current = linesOf(readFileText(path));
  ASSERT_FALSE(backup.empty());
  ASSERT_FALSE(current.empty());
  EXPECT_EQ(backup.size() + current.size(), 6u) << "each line in one file or the other, none twice";
  EXPECT_NE(current.back().find("line 5 "), std::string::npos);
  // A line is 58 bytes: three make 174, the fourth 232. The file moves only once past 200, leaving
  // four lines in the backup and two here.
  EXPECT_EQ(current.size(), 2u);
}

TEST(LauncherLog, WithoutItsFileLinesGoToStandardError) {
  TempFolder dir;
  fs::create_directories(dir / "launcher.log");
  LauncherLog log;
  EXPECT_FALSE(log.openFile(pathText(dir / "launcher.log"), 100));
  testing::internal::CaptureStderr();
  log.line("Start 1.0.0");
  EXPECT_TRUE(testing::internal::GetCapturedStderr().ends_with("Start 1.0.0\n"));
}
