#include "update/fetch_app.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "agent/versions.h"
#include "base/sha256.h"
#include "platform/files.h"
#include "support/removal_guard.h"
#include "support/signed_list.h"
#include "support/succeeded.h"
#include "support/temp_folder.h"
#include "support/test_server.h"
#include "support/zip_fixtures.h"
#include "zip/extraction_limits.h"

namespace fs = std::filesystem;

namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The bytes the server's /bytes/<n> route sends: byte i is i % 251.
std::string generatedBytes(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// Names in a folder, sorted; none when it is missing.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FetchApp : public ::testing::Test {
 protected:
  FetchApp() { fixed.downloadTimeout = std::chrono::seconds(60); }

  // Puts a fixture archive on the server under a name of this test's own; gives its address.
  std::string serve(const std::string& fixture) {
    return publishOnTestServer(fixture, readFileText(zipFixture(fixture)));
  }

  std::string digestOfFixture(const std::string& fixture) {
    return sha256Hex(readFileText(zipFixture(fixture)));
  }
  std::int64_t sizeOfFixture(const std::string& fixture) {
    return static_cast<std::int64_t>(fs::file_size(zipFixture(fixture)));
  }

  [[nodiscard]] Result<void> fetch(const std::string& url, const std::string& digest, std::int64_t size,
               const std::string& version = "1.4.2") {
    return fetchApp(fixed, version, url, digest, size, pathText(target));
  }

  // An installed version already in place, which must survive every failure before the swap.
  void installOldTarget() {
    writeFileText(target / "package.json", R"({"version":"1.4.2"})");
    writeFileText(target / "src" / "server.js", "// old");
    writeFileText(target / "old.txt", "from before");
  }
  bool oldTargetIntact() {
    return fs::exists(target / "old.txt") && readFileText(target / "src" / "server.js") == "// old";
  }

  TempFolder home;
  FixedValues fixed;
  fs::path apps = home / "data" / "app";
  fs::path target = apps / "1.4.2";
};

TEST_F(FetchApp, InstallsTheAnnouncedArchiveWithNothingLeftBeside) {
  const std::string archive = "package-1.4.2.zip";
  struct {
    const char* what;
    std::string digest;
    std::int64_t size;
  } cases[] = {
      {"exact length", digestOfFixture(archive), sizeOfFixture(archive)},
      {"digest in capitals", upper(digestOfFixture(archive)), sizeOfFixture(archive)},
      {"no length announced", digestOfFixture(archive), 0},
      {"a negative length", digestOfFixture(archive), -1},
  };
  for (const auto& c : cases) {
    ignoreError(removeTree(pathText(apps)));
    EXPECT_TRUE(succeeded(fetch(serve(archive), c.digest, c.size))) << c.what;
    EXPECT_EQ(namesIn(apps), std::vector<std::string>{"1.4.2"}) << c.what;
    EXPECT_EQ(namesIn(target), (std::vector<std::string>{"package.json", "src"})) << c.what;
    EXPECT_TRUE(fs::exists(target / "src" / "server.js")) << c.what;
  }
}

TEST_F(FetchApp, ReplacesAnEarlierInstallationAndDropsAStaleExtraction) {
  installOldTarget();
  writeFileText(apps / "1.4.2.tmp" / "stale.txt", "left by a launcher that ended");
  writeFileText(apps / "1.4.2.zip.tmp", "a partial download");
  const std::string archive = "package-1.4.2.zip";
  EXPECT_TRUE(succeeded(fetch(serve(archive), digestOfFixture(archive), sizeOfFixture(archive))));
  EXPECT_EQ(namesIn(apps), std::vector<std::string>{"1.4.2"});
  EXPECT_EQ(namesIn(target), (std::vector<std::string>{"package.json", "src"}));
}

TEST_F(FetchApp, FailuresLeaveNothingNewAndTheOldVersionUntouched) {
  const std::string good = "package-1.4.2.zip";
  const std::vector<std::string> onlyOld = {"1.4.2"};
  struct {
    const char* what;
    std::string url;
    std::string digest;
    std::int64_t size;
    std::string error;
  } cases[] = {
      {"wrong length, right digest", serve(good), digestOfFixture(good), sizeOfFixture(good) + 1,
       "ZIP-Prüfsumme falsch"},
      {"right length, wrong digest", serve(good), sha256Hex("something else"), sizeOfFixture(good),
       "ZIP-Prüfsumme falsch"},
      {"another version inside", serve("package-1.4.1.zip"), digestOfFixture("package-1.4.1.zip"), 0,
       "ZIP enthält eine andere Version"},
      {"no src/server.js", serve("package-without-server.zip"), digestOfFixture("package-without-server.zip"),
       0, "ZIP enthält eine andere Version"},
      {"an empty archive", serve("empty-archive.zip"), digestOfFixture("empty-archive.zip"), 0,
       "ZIP enthält eine andere Version"},
      {"server error", testServer().httpBase() + "/status/503", sha256Hex(""), 0, "ZIP HTTP 503"},
  };
  for (const auto& c : cases) {
    ignoreError(removeTree(pathText(apps)));
    installOldTarget();
    Result<void> error = fetch(c.url, c.digest, c.size);
    EXPECT_EQ((error ? std::string("<none>") : error.error().text), c.error) << c.what;
    EXPECT_EQ(namesIn(apps), onlyOld) << c.what;
    EXPECT_TRUE(oldTargetIntact()) << c.what;
  }
}

// The extraction stops at the refused entry and leaves its folder with the entries before it, as
// every extraction error does; the installed version stays as it was and is still the one to run.
TEST_F(FetchApp, ARefusedArchiveLeavesTheInstalledVersionAsItWas) {
  const std::string good = "package-1.4.2.zip";  // package.json (37 bytes), src/, src/server.js (13 bytes)
  const ExtractionLimits usual = extractionLimits(FixedValues{});
  const struct {
    const char* what;
    std::string archive;
    ExtractionLimits limits;
    std::string error;
    bool extractionLeft;  // false when the first entry was refused
  } cases[] = {
      {"a device name", "package-with-device-name.zip", usual, "ungültiger Pfad im ZIP", true},
      {"a name taken in another case", "package-with-case-clash.zip", usual, "ungültiger Pfad im ZIP", true},
      {"a file over its limit",
       good,
       {36, usual.totalBytes, usual.entries},
       "Datei im ZIP zu groß: package.json",
       false},
      {"more written than the extraction may",
       good,
       {usual.fileBytes, 49, usual.entries},
       "ZIP zu groß: mehr als 49 Byte entpackt",
       true},
      {"more entries than the extraction may",
       good,
       {usual.fileBytes, usual.totalBytes, 2},
       "ZIP hat zu viele Einträge",
       true},
  };
  for (const auto& c : cases) {
    ignoreError(removeTree(pathText(apps)));
    installOldTarget();
    fixed.fileLimit = c.limits.fileBytes;
    fixed.extractedLimit = c.limits.totalBytes;
    fixed.entryLimit = c.limits.entries;
    Result<void> error = fetch(serve(c.archive), digestOfFixture(c.archive), sizeOfFixture(c.archive));
    EXPECT_EQ((error ? std::string("<none>") : error.error().text), c.error) << c.what;
    std::vector<std::string> names = {"1.4.2"};
    if (c.extractionLeft) names.push_back("1.4.2.tmp");
    EXPECT_EQ(namesIn(apps), names) << c.what;
    EXPECT_TRUE(oldTargetIntact()) << c.what;
    EXPECT_EQ(pickApp(pathText(home / "agent"), pathText(home / "data")), pathText(target)) << c.what;
  }
}

TEST_F(FetchApp, NotFoundCreatesNothingAtAll) {
  Result<void> error = fetch(testServer().httpBase() + "/files/no-such.zip", sha256Hex(""), 0);
  EXPECT_EQ((error ? std::string("<none>") : error.error().text), "ZIP HTTP 404");
  EXPECT_FALSE(fs::exists(apps));
}

TEST_F(FetchApp, TransportFailuresAreReturnedAsTheClientReportsThem) {
  const std::string refused = "http://127.0.0.1:1/x.zip";
  Result<void> error = fetch(refused, sha256Hex(""), 0);
  ASSERT_FALSE(error);
  EXPECT_TRUE(error.error().text.starts_with("Get \"" + refused + "\": ")) << error.error().text;
  EXPECT_FALSE(fs::exists(apps));

  // A body that breaks off: the partial archive does not stay.
  error = fetch(testServer().httpBase() + "/cut/100000", sha256Hex(""), 0);
  ASSERT_FALSE(error);
  EXPECT_TRUE(error.error().text.starts_with("Get \"")) << error.error().text;
  EXPECT_EQ(namesIn(apps), std::vector<std::string>{});
}

TEST_F(FetchApp, ReadsNoMoreThanTheArchiveLimit) {
  fixed.archiveLimit = 1000;
  const std::string url = testServer().httpBase() + "/bytes/5000";
  // With the length announced, the cut archive is too short.
  Result<void> error = fetch(url, sha256Hex(generatedBytes(5000)), 5000);
  EXPECT_EQ((error ? std::string("<none>") : error.error().text), "ZIP-Prüfsumme falsch");
  // Without it, the digest of the first 1000 bytes is what counts: it matches, and the bytes
  // then fail as an archive.
  error = fetch(url, sha256Hex(generatedBytes(1000)), 0);
  ASSERT_FALSE(error);
  EXPECT_NE(error.error().text, "ZIP-Prüfsumme falsch");
  EXPECT_TRUE(error.error().text.starts_with("zip: ")) << error.error().text;
  EXPECT_EQ(namesIn(apps), std::vector<std::string>{});
}

TEST_F(FetchApp, ARenameThatFailsLeavesTheExtractionFolder) {
  installOldTarget();
  RemovalGuard guard(target / "old.txt");
  if (!guard.held()) GTEST_SKIP() << "cannot keep a file from removal here: " << guard.why();
  const std::string archive = "package-1.4.2.zip";
  Result<void> error = fetch(serve(archive), digestOfFixture(archive), 0);
  ASSERT_FALSE(error);
  EXPECT_TRUE(error.error().text.starts_with("rename ")) << error.error().text;
  EXPECT_EQ(namesIn(apps), (std::vector<std::string>{"1.4.2", "1.4.2.tmp"}));
  EXPECT_TRUE(fs::exists(apps / "1.4.2.tmp" / "src" / "server.js"));
}

}  // namespace
