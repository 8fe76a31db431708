#include "update/fetch_app.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "agent/install_record.h"
#include "agent/versions.h"
#include "base/sha256.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/runtime_layout.h"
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
  // The cast to unsigned char comes first because std::toupper is undefined for negative values
  // other than EOF, and a plain char may be negative.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The bytes the server's /bytes/<n> route sends: byte i is i % 251.
std::string generatedBytes(std::size_t n) {
  std::string bytes(n, '\0');
  // Byte 250 holds 250 and byte 251 holds 0 again. A shorter run is a prefix of a longer one, so
  // generatedBytes(1000) equals what is left of a 5000-byte body that was cut at 1000.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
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
  // The announced length is signed because zero and negative values are allowed and mean that no
  // length is known; file_size gives an unsigned number, hence the cast.
  std::int64_t sizeOfFixture(const std::string& fixture) {
    return static_cast<std::int64_t>(fs::file_size(zipFixture(fixture)));
  }

  [[nodiscard]] Result<void> fetch(const std::string& url, const std::string& digest, std::int64_t size,
                                   const std::string& version = "1.4.2") {
    // The context is built on each call, so a limit changed in fixed just before the call takes
    // effect. The empty last member means that no one listens to the steps; tests that need them
    // build a context of their own.
    const InstallContext context{
        fixed, [this](std::chrono::milliseconds pause) { return paused(pause); }, {}};
    return fetchApp(context, version, url, digest, size, pathText(target));
  }

  // An installed version already in place, which must survive every failure before the swap.
  void installOldTarget() {
    // The old version carries the same number, 1.4.2, as the one to be installed, so the number
    // cannot tell them apart. The marks are old.txt, which the new archive lacks, and the text of
    // server.js.
    writeFileText(target / "package.json", R"({"version":"1.4.2"})");
    writeFileText(target / "src" / "server.js", "// old");
    writeFileText(target / "old.txt", "from before");
    writeFileText(target / kInstallRecord, R"({"version":"1.4.2","sha256":"00"})");
  }
  // All three conditions are needed: the two files show that the content is still the old one, and
  // installedVersion shows that the folder still counts as an installation.
  bool oldTargetIntact() {
    return fs::exists(target / "old.txt") && readFileText(target / "src" / "server.js") == "// old" &&
           installedVersion(pathText(target)) == "1.4.2";
  }
  // What a complete installation of the fixture package-1.4.2.zip holds.
  bool newTargetComplete() {
    // The list of names must match in full, so an old.txt carried over from the replaced version
    // makes this false just as a missing file does.
    return namesIn(target) == std::vector<std::string>{kInstallRecord, "package.json", "src"} &&
           fs::exists(target / "src" / "server.js") && installedVersion(pathText(target)) == "1.4.2";
  }

  // The pauses between tries of a held file or of a download, recorded instead of waited for;
  // false, as when the launcher stops, once stopping is set.
  bool paused(std::chrono::milliseconds pause) {
    pauses.push_back(pause);
    if (pauses.size() == releaseAfter) guard.reset();
    return !stopping;
  }

  // A fixture archive on the server's route that resumes (see the test server's /resumable).
  std::string serveResumable(const std::string& mode, const std::string& fixture) {
    return resumableAddress(mode, serve(fixture));
  }

  // What an earlier launcher left of a download of url: the first half of the fixture archive,
  // and a record whose members are given.
  void leavePartial(const std::string& fixture, const std::string& record) {
    const std::string bytes = readFileText(zipFixture(fixture));
    writeFileText(apps / "1.4.2.zip.partial", bytes.substr(0, bytes.size() / 2));
    if (!record.empty()) writeFileText(apps / "1.4.2.zip.partial.json", record);
  }

  TempFolder home;
  FixedValues fixed;
  std::vector<std::chrono::milliseconds> pauses;
  std::optional<RemovalGuard> guard;  // another program's hold on a file
  std::size_t releaseAfter = 0;       // the pause after which that program lets go; 0 for never
  bool stopping = false;
  // Built from home, as target is from apps, so these members must stay below it in this order.
  // Only paths are formed here; no folder is created.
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
    // Each round starts without the version that the round before installed. The result is ignored
    // because in the first round there is nothing to remove.
    ignoreError(removeTree(pathText(apps)));
    EXPECT_TRUE(succeeded(fetch(serve(archive), c.digest, c.size))) << c.what;
    // The exact list shows that the download, the extraction folder and the folder moved aside are
    // all gone.
    EXPECT_EQ(namesIn(apps), std::vector<std::string>{"1.4.2"}) << c.what;
    EXPECT_TRUE(newTargetComplete()) << c.what;
    // The search is case-sensitive. The round with capitals therefore shows two things: the check
    // against the computed digest ignores case, and the record keeps the spelling that was
    // announced.
    EXPECT_NE(readFileText(target / kInstallRecord).find(c.digest), std::string::npos)
        << c.what << ": the record names the archive's digest as announced";
  }
}

TEST_F(FetchApp, ReplacesAnEarlierInstallationAndDropsAStaleExtraction) {
  installOldTarget();
  writeFileText(apps / "1.4.2.tmp" / "stale.txt", "left by a launcher that ended");
  writeFileText(apps / "1.4.2.zip.partial", "a partial download without its record");
  writeFileText(apps / "1.4.2.old.tmp" / "older.txt", "moved aside by a launcher that ended");
  std::vector<std::string> steps;
  const std::string archive = "package-1.4.2.zip";
  const InstallContext context{fixed, [](std::chrono::milliseconds) { return true; },
                               [&steps](std::string_view step) { steps.emplace_back(step); }};
  EXPECT_TRUE(succeeded(fetchApp(context, "1.4.2", serve(archive), digestOfFixture(archive),
                                 sizeOfFixture(archive), pathText(target))));
  EXPECT_EQ(namesIn(apps), std::vector<std::string>{"1.4.2"});
  EXPECT_TRUE(newTargetComplete());
  EXPECT_EQ(steps, (std::vector<std::string>{"download", "extracting", "extracted", "recorded", "moved aside",
                                             "renamed in"}));
}

TEST_F(FetchApp, NoOtherProgramCanWriteTheArchiveFromItsProofToTheEndOfItsExtraction) {
  if (std::string(platformName()) != "windows") GTEST_SKIP() << "this system has no such lock";
  const std::string archive = "package-1.4.2.zip";
  std::vector<std::string> writable;
  const InstallContext context{fixed, [](std::chrono::milliseconds) { return true; },
                               [&](std::string_view step) {
                                 if (step == "extracting" || step == "extracted")
                                   if (AppendFile::open(pathText(apps / "1.4.2.zip.partial")).has_value())
                                     writable.emplace_back(step);
                               }};
  EXPECT_TRUE(succeeded(fetchApp(context, "1.4.2", serve(archive), digestOfFixture(archive),
                                 sizeOfFixture(archive), pathText(target))));
  EXPECT_EQ(writable, std::vector<std::string>{"extracted"}) << "writable only once the extraction ended";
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
      {"a part that no range asked for", testServer().httpBase() + "/status/206", sha256Hex(""), 0,
       "ZIP HTTP 206"},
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

// The extraction stops at the refused entry, and what it wrote goes; the installed version stays as
// it was and is still the one to run.
TEST_F(FetchApp, ARefusedArchiveLeavesTheInstalledVersionAsItWas) {
  const std::string good = "package-1.4.2.zip";  // package.json (37 bytes), src/, src/server.js (13 bytes)
  const ExtractionLimits usual = extractionLimits(FixedValues{});
  // Each tight limit is one below what the good archive needs: 36 against the 37 bytes of
  // package.json, 49 against 37 + 13 = 50 bytes in all, and 2 against its three entries. The other
  // two limits keep their usual values, so only the one under test can be exceeded.
  const struct {
    const char* what;
    std::string archive;
    ExtractionLimits limits;
    std::string error;
  } cases[] = {
      {"a device name", "package-with-device-name.zip", usual, "ungültiger Pfad im ZIP"},
      {"a name taken in another case", "package-with-case-clash.zip", usual, "ungültiger Pfad im ZIP"},
      {"a file over its limit",
       good,
       {36, usual.totalBytes, usual.entries},
       "Datei im ZIP zu groß: package.json"},
      {"more written than the extraction may",
       good,
       {usual.fileBytes, 49, usual.entries},
       "ZIP zu groß: mehr als 49 Byte entpackt"},
      {"more entries than the extraction may",
       good,
       {usual.fileBytes, usual.totalBytes, 2},
       "ZIP hat zu viele Einträge"},
  };
  for (const auto& c : cases) {
    ignoreError(removeTree(pathText(apps)));
    installOldTarget();
    // All three limits are written in each round, so a tight one from the round before does not
    // linger and cause the wrong error.
    fixed.fileLimit = c.limits.fileBytes;
    fixed.extractedLimit = c.limits.totalBytes;
    fixed.entryLimit = c.limits.entries;
    Result<void> error = fetch(serve(c.archive), digestOfFixture(c.archive), sizeOfFixture(c.archive));
    EXPECT_EQ((error ? std::string("<none>") : error.error().text), c.error) << c.what;
    EXPECT_EQ(namesIn(apps), std::vector<std::string>{"1.4.2"}) << c.what;
    EXPECT_TRUE(oldTargetIntact()) << c.what;
    // The callback says yes to whatever it is asked, so the choice rests on what lies in the
    // folders. It must still fall on the old version.
    EXPECT_EQ(
        pickApp(pathText(home / "agent"), pathText(home / "data"), [](const std::string&) { return true; }),
        pathText(target))
        << c.what;
  }
}

TEST_F(FetchApp, NotFoundCreatesNothingAtAll) {
  Result<void> error = fetch(testServer().httpBase() + "/files/no-such.zip", sha256Hex(""), 0);
  EXPECT_EQ((error ? std::string("<none>") : error.error().text), "ZIP HTTP 404");
  // The folder itself must be missing, not just empty: a refused request is noticed before
  // anything is created on disk.
  EXPECT_FALSE(fs::exists(apps));
}

TEST_F(FetchApp, TransportFailuresAreReturnedAsTheClientReportsThem) {
  const std::string refused = "http://127.0.0.1:1/x.zip";
  Result<void> error = fetch(refused, sha256Hex(""), 0);
  // An ASSERT, because the next line reads error(), which only a failure carries. Only the start
  // of the text is compared, as the rest is the reason given for the failed connection.
  ASSERT_FALSE(error);
  EXPECT_TRUE(error.error().text.starts_with("Get \"" + refused + "\": ")) << error.error().text;
  EXPECT_FALSE(fs::exists(apps));

  // A body that breaks off: the partial archive does not stay.
  error = fetch(testServer().httpBase() + "/cut/100000", sha256Hex(""), 0);
  ASSERT_FALSE(error);
  EXPECT_TRUE(error.error().text.starts_with("Get \"")) << error.error().text;
  // Here apps is asked to hold no names, not to be missing as after the refused connection.
  EXPECT_EQ(namesIn(apps), std::vector<std::string>{});
}

TEST_F(FetchApp, ReadsNoMoreThanTheArchiveLimit) {
  // The server offers five times this limit. Reading stops at 1000 bytes without an error of its
  // own, and the checks that follow judge whatever arrived.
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

// A virus scanner or an editor holds a file of the version being replaced; once it lets go, the
// old folder goes too. Linux has no such hold: its immutable flag refuses the removal for good,
// the installation succeeds all the same and the folder moved aside waits for a later clean-up.
TEST_F(FetchApp, AVersionThatAnotherProgramHoldsIsReplacedAndGoesOnceLetGo) {
  installOldTarget();
  guard.emplace(target / "old.txt");
  if (!guard->held()) GTEST_SKIP() << "cannot keep a file from removal here: " << guard->why();
  // Asked before the fetch, because paused() may reset the guard during it and the optional must
  // not be read once it is empty.
  const bool passes = guard->passes();
  releaseAfter = 3;
  const std::string archive = "package-1.4.2.zip";
  EXPECT_TRUE(succeeded(fetch(serve(archive), digestOfFixture(archive), 0)));
  EXPECT_TRUE(newTargetComplete());
  if (passes) {
    using namespace std::chrono_literals;
    // Three tries fail and are followed by these pauses; the guard goes during the third, and the
    // fourth try removes the folder that was moved aside.
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{100ms, 200ms, 400ms}));
    EXPECT_EQ(namesIn(apps), std::vector<std::string>{"1.4.2"});
  } else {
    // A refusal for good is not taken for a hold, so there is no pause and no second try, and the
    // folder moved aside remains.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{});
    EXPECT_EQ(namesIn(apps), (std::vector<std::string>{"1.4.2", "1.4.2.old.tmp"}));
  }
}

// A hold that outlasts the limit, here on what an earlier installation left: the error names the
// held file, and the installed version stays as it was.
TEST_F(FetchApp, AHoldPastTheLimitFailsNamingTheFileAndLeavesTheOldVersion) {
  installOldTarget();
  writeFileText(apps / "1.4.2.tmp" / "stale.txt", "left by a launcher that ended");
  guard.emplace(apps / "1.4.2.tmp" / "stale.txt");
  if (!guard->held()) GTEST_SKIP() << "cannot keep a file from removal here: " << guard->why();
  // The pauses double from 100 ms: 100 + 200 + 400 = 700 ms, so the next is cut from 800 to the
  // 300 ms that remain of this second. releaseAfter stays 0, so the guard is still there to be
  // asked after the fetch.
  fixed.heldFileLimit = std::chrono::seconds(1);
  const std::string archive = "package-1.4.2.zip";
  Result<void> error = fetch(serve(archive), digestOfFixture(archive), 0);
  ASSERT_FALSE(error);
  EXPECT_TRUE(error.error().text.starts_with("remove " + pathText(apps / "1.4.2.tmp" / "stale.txt") + ": "))
      << error.error().text;
  using namespace std::chrono_literals;
  const std::vector<std::chrono::milliseconds> waited =
      guard->passes() ? std::vector<std::chrono::milliseconds>{100ms, 200ms, 400ms, 300ms}
                      : std::vector<std::chrono::milliseconds>{};
  EXPECT_EQ(pauses, waited);
  // The leftover that could not be removed is still there, but no download and no folder moved
  // aside: the failure came before the swap.
  EXPECT_EQ(namesIn(apps), (std::vector<std::string>{"1.4.2", "1.4.2.tmp"}));
  EXPECT_TRUE(oldTargetIntact());
}

}  // namespace

TEST_F(FetchApp, ADownloadThatBreaksOffGoesOnWhereItStoppedOrStartsOverWhenItMust) {
  const std::string archive = "package-1.4.2.zip";
  const std::int64_t size = sizeOfFixture(archive);
  struct {
    const char* mode;
    std::int64_t sent;  // bytes of body the server sent in all
    std::size_t tries;
  } cases[] = {
      {"plain", size, 1},
      {"cut", size, 2},                         // half, then the rest
      {"cut-norange", size / 2 + size, 2},      // the server answered the range with the whole
      {"cut-newetag", size / 2 + size, 2},      // the file changed between the tries
      {"cut-weak", size, 2},                    // a weak ETag: the rest is asked for by the time
      {"cut-weak-nodate", size / 2 + size, 2},  // a weak ETag alone names nothing to resume by
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ignoreError(removeTree(pathText(apps)));
    pauses.clear();
    const std::string url = serveResumable(c.mode, archive);
    EXPECT_TRUE(succeeded(fetch(url, digestOfFixture(archive), size)));
    EXPECT_EQ(bytesSentFor(url), c.sent);
    EXPECT_EQ(pauses.size(), c.tries - 1);
    EXPECT_EQ(namesIn(apps), std::vector<std::string>{"1.4.2"}) << "nothing of the download is left";
    EXPECT_TRUE(newTargetComplete());
  }
}

TEST_F(FetchApp, WhatAnEarlierLauncherStoredIsResumedOnlyWhenItsRecordMatchesTheOffer) {
  const std::string archive = "package-1.4.2.zip";
  const std::int64_t size = sizeOfFixture(archive);
  const std::string digest = digestOfFixture(archive);
  const std::string etag = R"(\")" + digest.substr(0, 16) + R"(-a\")";
  auto record = [&](const std::string& url, const std::string& sha256, const std::string& validators) {
    return R"({"Url":")" + url + R"(","Size":)" + std::to_string(size) + R"(,"Sha256":")" + sha256 + "\"" +
           validators + "}";
  };
  const std::string weakEtag = R"(W/)" + etag;
  struct {
    const char* what;
    std::function<std::string(const std::string& url)> record;
    std::int64_t sent;
    const char* mode = "plain";  // of the server (see the test server's /resumable)
  } cases[] = {
      {"a matching record with the ETag",
       [&](const std::string& url) { return record(url, upper(digest), R"(,"ETag":")" + etag + "\""); },
       size - size / 2},
      {"a matching record with the time",
       [&](const std::string& url) {
         return record(url, digest, R"(,"LastModified":"Wed, 16 Dec 2026 10:00:00 GMT")");
       },
       size - size / 2},
      {"a record of another archive",
       [&](const std::string& url) {
         return record(url, sha256Hex("another"), R"(,"ETag":")" + etag + "\"");
       },
       size},
      {"a record of another address",
       [&](const std::string& url) { return record(url + "?old", digest, R"(,"ETag":")" + etag + "\""); },
       size},
      {"a weak ETag and the time: the time, as a weak ETag never matches",
       [&](const std::string& url) {
         return record(url, digest,
                       R"(,"ETag":")" + weakEtag + R"(","LastModified":"Wed, 16 Dec 2026 10:00:00 GMT")");
       },
       size - size / 2, "weak"},
      {"a weak ETag alone",
       [&](const std::string& url) { return record(url, digest, R"(,"ETag":")" + weakEtag + "\""); }, size,
       "weak-nodate"},
      {"a record without a validator", [&](const std::string& url) { return record(url, digest, ""); }, size},
      {"no record", [](const std::string&) { return std::string(); }, size},
      {"an unreadable record", [](const std::string&) { return std::string("{\"Size\":\"x\"}"); }, size},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ignoreError(removeTree(pathText(apps)));
    const std::string url = serveResumable(c.mode, archive);
    leavePartial(archive, c.record(url));
    EXPECT_TRUE(succeeded(fetch(url, digest, size)));
    EXPECT_EQ(bytesSentFor(url), c.sent);
    EXPECT_TRUE(newTargetComplete());
    EXPECT_EQ(namesIn(apps), std::vector<std::string>{"1.4.2"});
  }
}

TEST_F(FetchApp, ADownloadCutShortByAStopIsKeptAndTheNextCallResumesIt) {
  const std::string archive = "package-1.4.2.zip";
  const std::int64_t size = sizeOfFixture(archive);
  const std::string url = serveResumable("cut", archive);
  stopping = true;
  Result<void> first = fetch(url, digestOfFixture(archive), size);
  ASSERT_FALSE(first);
  EXPECT_EQ(namesIn(apps), (std::vector<std::string>{"1.4.2.zip.partial", "1.4.2.zip.partial.json"}));
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(apps / "1.4.2.zip.partial")), size / 2);

  stopping = false;
  EXPECT_TRUE(succeeded(fetch(url, digestOfFixture(archive), size)));
  EXPECT_EQ(bytesSentFor(url), size) << "no byte is fetched twice";
  EXPECT_TRUE(newTargetComplete());
}

TEST_F(FetchApp, AServerErrorIsTriedAgainAfterEachPauseAndThenReported) {
  const std::string url = testServer().httpsBase() + "/status/503?download-retries";
  Result<void> error = fetch(url, sha256Hex(""), 0);
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().text, "ZIP HTTP 503");
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(fixed.downloadRetryPauses.begin(),
                                                           fixed.downloadRetryPauses.end()));
  std::string count;
  ASSERT_TRUE(httpGet(testServer().httpsBase() + "/requests/status/503?download-retries",
                      std::chrono::seconds(30), firstBytesInto(count, 10)));
  EXPECT_EQ(count, "4");
}
