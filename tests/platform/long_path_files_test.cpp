// Paths past Windows' old limit of 260 characters, through the launcher's own file functions. Only
// these reach such paths here: std::filesystem of the Windows build does not take them.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/native_paths.h"
#include "support/current_folder.h"
#include "support/succeeded.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

const bool kWindows = nativeSeparator == '\\';

// A folder below root whose path is over 300 characters long.
std::string deepFolder(const std::string& root) {
  std::string path = root;
  for (int level = 0; path.size() <= 300; ++level)
    path = joinPath({path, "node_modules", "printer-driver-bindings-level-" + std::to_string(level)});
  return path;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const FolderEntry& entry : listFolder(folder))
    names.push_back(entry.name + (entry.isFolder ? "/" : ""));
  return names;
}

TEST(LongPaths, AFilePastTheOldLimitIsWrittenReadListedRenamedAndRemoved) {
  TempFolder home;
  const std::string root = pathText(home / "v");
  const std::string folder = deepFolder(root);
  const std::string file = joinPath({folder, "index.js"});
  const std::string renamed = joinPath({folder, "main.js"});
  const std::string log = joinPath({folder, "agent.log"});

  ASSERT_TRUE(succeeded(writeFile(file, "module.exports = 1;\n")));  // its folders with it
  EXPECT_TRUE(statReadable(file));
  EXPECT_EQ(readFile(file).value_or("<unreadable>"), "module.exports = 1;\n");
  {
    Result<InputFile> input = InputFile::open(file);
    ASSERT_TRUE(succeeded(input));
    char bytes[7] = {};
    EXPECT_EQ(input->readAt(7, bytes, sizeof bytes).value_or(0), sizeof bytes);
    EXPECT_EQ(std::string(bytes, sizeof bytes), "exports");
  }
  {
    Result<AppendFile> appended = AppendFile::open(log);
    ASSERT_TRUE(succeeded(appended));
    EXPECT_TRUE(succeeded(appended->write("started\n")));
    EXPECT_EQ(appended->size().value_or(0), 8);
  }
  EXPECT_TRUE(succeeded(createFolders(joinPath({folder, "lib"}))));

  ASSERT_TRUE(succeeded(renameReplacing(file, renamed)));
  EXPECT_FALSE(statReadable(file));
  EXPECT_EQ(readFile(renamed).value_or("<unreadable>"), "module.exports = 1;\n");
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"agent.log", "lib/", "main.js"}));

  EXPECT_TRUE(succeeded(removeFile(renamed)));
  EXPECT_FALSE(statReadable(renamed));
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"agent.log", "lib/"}));
  EXPECT_TRUE(succeeded(removeTree(root)));
  EXPECT_FALSE(statReadable(root));
  EXPECT_FALSE(fs::exists(home / "v"));
}

TEST(LongPaths, ErrorsNameThePathAsTheCallerGaveIt) {
  TempFolder home;
  const std::string missing = joinPath({deepFolder(pathText(home.path())), "missing.js"});
  Result<std::string> read = readFile(missing);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().text.starts_with("open " + missing + ": ")) << read.error().text;
  Result<void> renamed = renameReplacing(missing, missing + ".old");
  ASSERT_FALSE(renamed);
  EXPECT_TRUE(renamed.error().text.starts_with("rename " + missing + " " + missing + ".old: "))
      << renamed.error().text;
}

// A path that names no drive or share is taken from the current folder, or on Windows from the root
// of the current drive ("\a") or from the current folder of a drive ("C:a"), long as it may be.
TEST(LongPaths, APathWithoutARootIsTakenFromTheCurrentFolder) {
  TempFolder home;
  CurrentFolder current(home.path());
  const std::string absolute = pathText(home.path());
  const std::string deep = deepFolder("deep");
  std::vector<std::pair<std::string, std::string>> cases = {{"relative", deep}};
  if (kWindows) {
    cases.push_back({"from the root of the current drive", joinPath({absolute.substr(2), deep})});
    cases.push_back({"from the drive's current folder", absolute.substr(0, 2) + deep});
  }
  for (const auto& [what, path] : cases) {
    const std::string file = joinPath({path, "file.txt"});
    ASSERT_GT(file.size(), 260u);
    EXPECT_TRUE(succeeded(writeFile(file, what))) << what;
    EXPECT_EQ(readFile(joinPath({absolute, deep, "file.txt"})).value_or("<unreadable>"), what) << what;
    EXPECT_EQ(readFile(file).value_or("<unreadable>"), what) << what;
    EXPECT_TRUE(succeeded(removeFile(file))) << what;
    EXPECT_FALSE(statReadable(joinPath({absolute, deep, "file.txt"}))) << what;
  }
  EXPECT_TRUE(succeeded(removeTree(joinPath({absolute, "deep"}))));
}

}  // namespace
