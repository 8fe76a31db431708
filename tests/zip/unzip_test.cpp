#include "zip/unzip.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/native_paths.h"
#include "support/succeeded.h"
#include "support/temp_folder.h"
#include "support/zip_fixtures.h"
#include "zip/zip_builder.h"

namespace fs = std::filesystem;

namespace {

const bool kWindowsRules = nativeSeparator == '\\';

// Every file below a folder as "relative/path=content", sorted; folders as "relative/path/".
// Walked with the launcher's own path texts: std::filesystem on Windows reads an element such
// as "C:" as a drive and walks off elsewhere.
void collect(const std::string& folder, const std::string& prefix, std::vector<std::string>& found) {
  for (const FolderEntry& entry : listFolder(folder)) {
    std::string path = joinPath({folder, entry.name});
    if (entry.isFolder) {
      found.push_back(prefix + entry.name + "/");
      collect(path, prefix + entry.name + "/", found);
    } else {
      found.push_back(prefix + entry.name + "=" + readFile(path).value_or("<unreadable>"));
    }
  }
}

std::vector<std::string> contentOf(const fs::path& folder) {
  std::vector<std::string> found;
  collect(pathText(folder), "", found);
  std::sort(found.begin(), found.end());
  return found;
}

// Limits no test archive comes near.
const ExtractionLimits kRoomy{1 << 30, std::int64_t{1} << 32, 1000};

class Unzip : public ::testing::Test {
 protected:
  [[nodiscard]] Result<void> extract(const std::string& fixture, const ExtractionLimits& limits = kRoomy) {
    return unzip(pathText(zipFixture(fixture)), pathText(destination), limits);
  }

  // Extracts an archive of the given entries, in that order.
  [[nodiscard]] Result<void> extractBuilt(const std::vector<BuilderEntry>& entries,
                                          const ExtractionLimits& limits = kRoomy) {
    ignoreError(removeTree(pathText(destination)));
    const fs::path archive = home / "built.zip";
    writeFileText(archive, buildZip(entries));
    return unzip(pathText(archive), pathText(destination), limits);
  }

  TempFolder home;
  fs::path destination = home / "app" / "1.0.1.tmp";
};

// Where an entry's content lands (relative, "/" separated), or how its extraction fails.
struct Outcome {
  std::string landsAt;
  std::string errorStart;
};

Outcome landsAt(std::string path) { return {std::move(path), ""}; }
Outcome failsWith(std::string errorStart) { return {"", std::move(errorStart)}; }

// Each archive holds before.txt, then the entry named in the table, then after.txt.
TEST_F(Unzip, EntryNamesNeverLeaveTheDestination) {
  const Outcome refused = failsWith("ungültiger Pfad im ZIP");
  struct {
    const char* fixture;
    const char* name;
    Outcome posix;
    Outcome windows;
  } cases[] = {
      {"hostile-0.zip", "../evil.txt", refused, refused},
      {"hostile-1.zip", "a/../../evil.txt", refused, refused},
      {"hostile-2.zip", "/abs/x.txt", landsAt("abs/x.txt"), landsAt("abs/x.txt")},
      {"hostile-3.zip", "a/../b.txt", landsAt("b.txt"), landsAt("b.txt")},
      {"hostile-4.zip", "..\\evil", refused, refused},
      // A drive inside a path would be a stream of a file "C" on Windows: refused everywhere.
      {"hostile-5.zip", "C:\\evil", refused, refused},
      {"hostile-6.zip", "C:evil", refused, refused},
      {"hostile-7.zip", "\\\\server\\share\\x", landsAt("server/share/x"), landsAt("server/share/x")},
      {"hostile-8.zip", "dir\\file\\", landsAt("dir/file"), landsAt("dir/file")},
      // An empty name is the destination itself, which is a folder, not a file.
      {"hostile-9.zip", "(empty)", failsWith("open "), failsWith("open ")},
      {"hostile-10.zip", "a<NUL>b.txt", refused, refused},
  };
  for (const auto& c : cases) {
    ignoreError(removeTree(pathText(destination)));
    Result<void> error = extract(c.fixture);
    const Outcome& expected = kWindowsRules ? c.windows : c.posix;
    std::vector<std::string> content = contentOf(destination);
    auto holds = [&](const std::string& line) {
      return std::find(content.begin(), content.end(), line) != content.end();
    };
    EXPECT_TRUE(holds("before.txt=before")) << c.name;
    if (error) {
      EXPECT_NE(expected.landsAt, "") << c.name << " was extracted";
      EXPECT_TRUE(holds(expected.landsAt + "=evil")) << c.name << " did not land at " << expected.landsAt;
      EXPECT_TRUE(holds("after.txt=after")) << c.name;
    } else {
      EXPECT_NE(expected.errorStart, "") << c.name << ": " << error.error().text;
      EXPECT_TRUE(error.error().text.starts_with(expected.errorStart))
          << c.name << ": " << error.error().text;
      EXPECT_FALSE(holds("after.txt=after")) << c.name;
    }
    EXPECT_FALSE(fs::exists(home / "app" / "evil.txt")) << c.name;
    EXPECT_FALSE(fs::exists(home / "evil.txt")) << c.name;
    EXPECT_FALSE(fs::exists(home / "app" / "evil")) << c.name;
  }
}

TEST_F(Unzip, FoldersComeFromNamesAndAttributesAndAreMadeOnTheWay) {
  EXPECT_TRUE(succeeded(extract("file-before-folder.zip")));
  EXPECT_EQ(contentOf(destination), (std::vector<std::string>{"dir/", "dir/file.txt=inside\n"}));

  ignoreError(removeTree(pathText(destination)));
  EXPECT_TRUE(succeeded(extract("folder-attributes.zip")));
  EXPECT_EQ(contentOf(destination), (std::vector<std::string>{
                                        "back/",
                                        "back/slash=",  // a trailing backslash does not make a folder
                                        "dos-file-with-unix-folder-mode=",
                                        "dos-folder/",
                                        "hpfs-folder-bit=",
                                        "macos-file-with-dos-bit=",
                                        "macos-folder/",
                                        "ntfs-folder/",
                                        "slash-with-file-mode/",
                                        "unix-file-with-dos-bit=",
                                        "unix-folder/",
                                        "vfat-folder/",
                                    }));
}

TEST_F(Unzip, ASymbolicLinkBecomesAPlainFileHoldingItsText) {
  EXPECT_TRUE(succeeded(extract("symlink.zip")));
  EXPECT_FALSE(fs::is_symlink(destination / "link"));
  EXPECT_EQ(readFileText(destination / "link"), "target/file.txt");
}

// Each archive holds before.txt, the entries named, and after.txt; the last named entry is refused.
TEST_F(Unzip, NamesWindowsCannotHoldSafelyAreRefusedOnEverySystem) {
  const struct {
    std::vector<std::string> names;
    std::vector<std::string> written;  // besides before.txt
  } cases[] = {
      {{"lib/Aux.js"}, {}},                                    // a device, with an extension, in a folder
      {{"con.txt"}, {}},                                       // a device, with an extension
      {{"file.txt:stream"}, {}},                               // a stream of another file
      {{"dir./x.js"}, {}},                                     // a folder Windows would name "dir"
      {{"trailing "}, {}},                                     // a file Windows would name "trailing"
      {{"A/b.js", "a/B.js"}, {"A/", "A/b.js=evil"}},           // one file on Windows
      {{"a/", "A"}, {"a/"}},                                   // a file where that folder is
      {{"\xC3\x89.js", "\xC3\xA9.js"}, {"\xC3\x89.js=evil"}},  // one file on Windows: \u00c9 and \u00e9
      // Names of an old code page, without the UTF-8 flag: Windows would make both the same name.
      {{"\xD6\xD0\xCE\xC4"}, {}},
      {{"lib/\x93\xFA\x95\xB6"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<BuilderEntry> entries = {storedEntry("before.txt", "before")};
    for (const std::string& name : c.names)
      entries.push_back(storedEntry(name, name.ends_with("/") ? "" : "evil"));
    entries.push_back(storedEntry("after.txt", "after"));
    Result<void> error = extractBuilt(entries);
    EXPECT_EQ(error ? std::string("<none>") : error.error().text, "ungültiger Pfad im ZIP") << c.names.back();
    std::vector<std::string> expected = c.written;
    expected.push_back("before.txt=before");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(contentOf(destination), expected) << c.names.back();
  }
}

// One folder on Windows, so one folder everywhere, named as it came first.
TEST_F(Unzip, AFolderSpelledOtherwiseIsTheFolderAlreadyThere) {
  EXPECT_TRUE(succeeded(extractBuilt({storedEntry("a/", ""), storedEntry("A/x.txt", "x"),
                                      storedEntry("A/B/y.txt", "y"), storedEntry("a/b/z.txt", "z")})));
  EXPECT_EQ(contentOf(destination),
            (std::vector<std::string>{"a/", "a/B/", "a/B/y.txt=y", "a/B/z.txt=z", "a/x.txt=x"}));
  // Beyond ASCII too: \u00c4 and \u00e4 are one folder.
  EXPECT_TRUE(succeeded(extractBuilt({storedEntry("\xC3\x84/", ""), storedEntry("\xC3\xA4/x.txt", "x")})));
  EXPECT_TRUE(std::ranges::count(contentOf(destination), "\xC3\x84/x.txt=x") == 1);
}

// The archive holds one (10 bytes), dir/, dir/two (20 bytes, deflated) and three (30 bytes).
TEST_F(Unzip, AnEntryPastALimitRefusesTheArchiveBeforeAnythingOfItIsWritten) {
  const std::vector<BuilderEntry> entries = {
      storedEntry("one", std::string(10, '1')), storedEntry("dir/", ""),
      deflatedEntry("dir/two", std::string(20, '\0')), storedEntry("three", std::string(30, '3'))};
  const std::string one = "one=" + std::string(10, '1');
  const std::string two = "dir/two=" + std::string(20, '\0');
  const std::string three = "three=" + std::string(30, '3');
  const struct {
    const char* what;
    ExtractionLimits limits;
    std::string error;
    std::vector<std::string> written;
  } cases[] = {
      {"every limit just met", {30, 60, 4}, "<none>", {"dir/", two, one, three}},
      {"a file over its limit", {29, 60, 4}, "Datei im ZIP zu groß: three", {"dir/", two, one}},
      {"a deflated file over its limit", {19, 60, 4}, "Datei im ZIP zu groß: dir/two", {"dir/", one}},
      {"the files together over the total",
       {30, 59, 4},
       "ZIP zu groß: mehr als 59 Byte entpackt",
       {"dir/", two, one}},
      {"one entry too many", {30, 60, 3}, "ZIP hat zu viele Einträge", {"dir/", two, one}},
      {"a folder counts as an entry", {30, 60, 1}, "ZIP hat zu viele Einträge", {one}},
  };
  for (const auto& c : cases) {
    Result<void> error = extractBuilt(entries, c.limits);
    EXPECT_EQ(error ? std::string("<none>") : error.error().text, c.error) << c.what;
    EXPECT_EQ(contentOf(destination), c.written) << c.what;
  }
}

TEST_F(Unzip, TheInstallationsLimitsAreNamedInTheirTexts) {
  // Sizes as the central directory records them; the refusal comes before any data is read.
  BuilderEntry big = storedEntry("big.bin", "x");
  big.size = 104'857'601;
  Result<void> error = extractBuilt({big}, extractionLimits(FixedValues{}));
  EXPECT_EQ(error ? std::string("<none>") : error.error().text, "Datei im ZIP zu groß: big.bin");

  big.size = 0x80000001u;
  error = extractBuilt({big}, {std::int64_t{1} << 32, std::int64_t{1} << 31, 10});
  EXPECT_EQ(error ? std::string("<none>") : error.error().text, "ZIP zu groß: mehr als 2 GiB entpackt");
  EXPECT_EQ(contentOf(destination), std::vector<std::string>{});
}

TEST_F(Unzip, AFileAtItsLimitIsReadToItsEndAndVerified) {
  Result<void> error = extract("bad-crc.zip", {14, 14, 1});
  EXPECT_EQ(error ? std::string("<none>") : error.error().text, "zip: checksum error");
}

TEST_F(Unzip, BrokenArchivesStopTheExtractionWithTheReadersError) {
  struct {
    const char* fixture;
  } cases[] = {{"bad-crc.zip"}, {"unsupported-methods.zip"}, {"truncated.zip"}, {"not-zip-text.zip"}};
  for (const auto& c : cases) {
    ignoreError(removeTree(pathText(destination)));
    Result<void> error = extract(c.fixture);
    ASSERT_FALSE(error) << c.fixture;
    EXPECT_TRUE(error.error().text.starts_with("zip: ")) << c.fixture << ": " << error.error().text;
  }
  Result<void> missing = unzip(pathText(home / "missing.zip"), pathText(destination), kRoomy);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text.find("missing.zip"), std::string::npos) << missing.error().text;
}

TEST_F(Unzip, AFileNamedAsTheDestinationItselfNeverTakesItsPlaceAlsoAsTheFirstEntry) {
  for (const std::string name : {"", ".", "a/..", "\\"}) {
    Result<void> error = extractBuilt({storedEntry(name, "evil"), storedEntry("after.txt", "after")});
    ASSERT_FALSE(error) << "name " << name;
    EXPECT_TRUE(error.error().text.starts_with("open ")) << "name " << name << ": " << error.error().text;
    EXPECT_TRUE(fs::is_directory(destination)) << "name " << name;
    EXPECT_EQ(contentOf(destination), std::vector<std::string>{}) << "name " << name;
  }
}

TEST_F(Unzip, AFolderWhereAFileShouldGoIsTheSystemsError) {
  fs::create_directories(destination / "before.txt");
  Result<void> error = extract("hostile-3.zip");
  ASSERT_FALSE(error);
  EXPECT_TRUE(error.error().text.starts_with("open ")) << error.error().text;
}

TEST_F(Unzip, AFolderThatCannotBeMadeIsTheSystemsError) {
  writeFileText(destination / "cache", "a file in the way");
  const fs::path archive = home / "built.zip";
  writeFileText(archive, buildZip({storedEntry("before.txt", "before"), storedEntry("cache/", "")}));
  Result<void> error = unzip(pathText(archive), pathText(destination), kRoomy);
  ASSERT_FALSE(error);
  EXPECT_TRUE(error.error().text.starts_with("mkdir ")) << error.error().text;
}

}  // namespace
