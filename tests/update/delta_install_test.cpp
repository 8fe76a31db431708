// An update built from the files that the installed version shares with the offered one plus the
// changed entries alone, fetched with Range requests from the test server; and each way back to
// the whole archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include <nlohmann/json.hpp>

#include "agent/install_record.h"
#include "agent/versions.h"
#include "core/launcher_log.h"
#include "platform/files.h"
#include "support/agent_installation.h"
#include "support/signed_list.h"
#include "support/succeeded.h"
#include "support/temp_folder.h"
#include "support/test_server.h"
#include "support/zip_fixtures.h"
#include "update/archive_download.h"
#include "update/archive_index.h"
#include "update/fetch_app.h"
#include "zip/unzip.h"
#include "zip/zip_builder.h"

namespace fs = std::filesystem;

namespace {

// Every file and folder below root with its content ("/" for a folder), by its path below root.
std::map<std::string, std::string> treeOf(const fs::path& root) {
  // The tree holds folders as well as files, so comparing two trees also finds an empty folder
  // that one of them lacks.
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    // The generic form has forward slashes on Windows too, so the same tree gives the same keys
    // everywhere.
    const std::string below = e.path().lexically_relative(root).generic_string();
    tree[below] = e.is_directory() ? "/" : readFileText(e.path());
  }
  return tree;
}

// How one index entry is changed to make the index lie.
using IndexChange = std::function<void(ArchiveIndex&)>;

// A test publishes an archive with its index, calls fetch(), then compares the target folder, the
// install record, the log and the bytes sent. publish() or publishBytes() has to come first: they
// set url, archiveBytes and basis.index, from which fetch() takes its arguments. What a test wants
// wrong in url or basis it changes between the two calls.
class DeltaInstall : public ::testing::Test {
 protected:
  // The checks here are EXPECT, since an ASSERT returns from its function and cannot stand in a
  // constructor. The old version is unpacked under the default limits, before a test can lower
  // them in fixed.
  DeltaInstall() {
    fixed.downloadTimeout = std::chrono::seconds(60);
    std::ignore = processLog().openFile(pathText(log), FixedValues{}.logLimit);
    // The version this PC runs, complete.
    EXPECT_TRUE(succeeded(unzip(pathText(zipFixture("delta-1.4.1.zip")), pathText(installed), limits())));
    EXPECT_TRUE(succeeded(writeInstallRecord(pathText(installed), "1.4.1", std::string(64, '0'))));
  }

  // Read from fixed at each call, so a limit changed by a test also holds for a reference
  // extraction made while it is in force.
  ExtractionLimits limits() const { return extractionLimits(fixed); }

  // What a full extraction of the offered archive gives, install record aside.
  std::map<std::string, std::string> fullExtraction(const std::string& fixture) {
    // The folder lies beside data, not in apps, so it never shows up in namesIn(apps). A second
    // call for the same fixture within a test unpacks over the folder of the first.
    const fs::path folder = home / ("reference-" + fixture);
    EXPECT_TRUE(succeeded(unzip(pathText(zipFixture(fixture)), pathText(folder), limits())));
    return treeOf(folder);
  }
  // The record is taken out because a plain unzip, which gives the tree to compare with, writes
  // none.
  std::map<std::string, std::string> installedTree() {
    std::map<std::string, std::string> tree = treeOf(target);
    tree.erase(kInstallRecord);
    return tree;
  }
  nlohmann::json installRecord() { return nlohmann::json::parse(readFileText(target / kInstallRecord)); }

  // Publishes the fixture's archive on the server's route of mode, and its index, changed as
  // given; the basis names the index as a signed list would.
  void publish(const std::string& fixture, const std::string& mode = "plain",
               const IndexChange& change = {}) {
    publishBytes(fixture, readFileText(zipFixture(fixture)),
                 readFileText(zipFixture(fixture + ".index.json")), mode, change);
  }
  void publishBytes(const std::string& name, const std::string& archive, std::string indexText,
                    const std::string& mode = "plain", const IndexChange& change = {}) {
    // fetch() computes the checksum and size it passes on from these bytes. They stay true to the
    // archive served even when the index is made to lie, so a failed archive check cannot be
    // mistaken for a bad index.
    archiveBytes = archive;
    url = resumableAddress(mode, publishOnTestServer(name, archiveBytes));
    // Without a change the index is served byte for byte as given. With one it is parsed, altered
    // and written anew. A failed ASSERT leaves only this function, and the test goes on.
    if (change) {
      Result<ArchiveIndex> index = readArchiveIndex(indexText);
      ASSERT_TRUE(index) << index.error().text;
      change(*index);
      indexText = archiveIndexText(*index);
    }
    // Size and checksum are taken after the change, so a lying index still matches its reference
    // and gets past that check; its lie has to be found against the archive. A mismatch with the
    // reference itself is made by altering basis.index after this call, and the next publish sets
    // it right again.
    basis.index = {publishOnTestServer(name + ".index.json", indexText),
                   static_cast<std::int64_t>(indexText.size()), sha256Hex(indexText)};
  }

  // The pause callback notes the length asked for and returns at once, so retries cost the test no
  // time. It returns false while stopping is set, which ends the retries. pauses and started grow
  // over all calls within a test; nothing clears them.
  [[nodiscard]] Result<void> fetch(const std::string& version = "1.4.2") {
    InstallContext context{fixed,
                           [this](std::chrono::milliseconds pause) {
                             pauses.push_back(pause);
                             return !stopping;
                           },
                           {}};
    context.download.started = [this](std::int64_t from, std::int64_t total) {
      started.push_back({from, total});
    };
    return fetchApp(context, version, url, sha256Hex(archiveBytes),
                    static_cast<std::int64_t>(archiveBytes.size()), pathText(target), basis);
  }

  // Counts the archive's address alone: the index has its own and is not included. The sum runs
  // over all requests to url, also those of several fetch() calls, so url must still be the one
  // that was fetched from.
  std::int64_t archiveBytesSent() const { return bytesSentFor(url); }

  // The launcher log's messages since the last forgetLog() that hold text.
  std::vector<std::string> told(const std::string& text) const {
    const std::vector<std::string> messages = logMessages(log);
    std::vector<std::string> found;
    for (std::size_t i = logSeen; i < messages.size(); ++i)
      if (messages[i].find(text) != std::string::npos) found.push_back(messages[i]);
    return found;
  }
  // The log file is left as it is; only the position from which told() reads moves to its present
  // end.
  void forgetLog() { logSeen = logMessages(log).size(); }

  // Members are initialised in the order of their declaration: home comes before the paths built
  // from it, and installed before basis, which takes its text.
  TempFolder home;
  FixedValues fixed;
  fs::path log = home / "launcher.log";
  std::size_t logSeen = 0;
  fs::path apps = home / "data" / "app";
  fs::path installed = apps / "1.4.1";
  fs::path target = apps / "1.4.2";
  DeltaBasis basis{{}, {pathText(installed)}};
  std::string archiveBytes;
  std::string url;
  std::vector<std::chrono::milliseconds> pauses;
  bool stopping = false;  // the pauses end as when the launcher stops
  // One pair for each try: the offset it starts at and the total, as the download reports them.
  std::vector<std::pair<std::int64_t, std::int64_t>> started;
};

// Returns a reference into the index, so that an assignment to a field changes the index itself. A
// path that the fixture lacks throws and fails the test, instead of leaving the index unchanged
// and the case without its lie.
IndexEntry& entryNamed(ArchiveIndex& index, const std::string& path) {
  for (IndexEntry& e : index.entries)
    if (e.path == path) return e;
  throw std::runtime_error("no entry " + path);
}

}  // namespace

TEST_F(DeltaInstall, FetchesOnlyTheChangedEntriesAndGivesTheFolderOfAFullExtraction) {
  publish("delta-1.4.2.zip");
  ASSERT_TRUE(succeeded(fetch()));
  EXPECT_EQ(installedTree(), fullExtraction("delta-1.4.2.zip"));
  EXPECT_EQ(installedVersion(pathText(target)), "1.4.2");
  // package.json and src/server.js changed: a few hundred bytes, in one request.
  const std::int64_t sent = archiveBytesSent();
  // Zero would pass the upper bound below as well; this shows that the changed entries did come
  // from url.
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, 2000) << "of " << archiveBytes.size();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].second, sent) << "progress counts the bytes to fetch";
  EXPECT_EQ(installRecord()["builtFrom"], nlohmann::json::array({"1.4.1"}));
  EXPECT_EQ(installRecord()["index"], basis.index.sha256);
  // The record names the whole archive's checksum although only parts of it were fetched.
  EXPECT_EQ(installRecord()["sha256"], sha256Hex(archiveBytes));
  // Nothing of the download is left beside.
  EXPECT_EQ(namesIn(apps), (std::vector<std::string>{"1.4.1", "1.4.2"}));
}

// A name longer than any system's folder names may be: the folder cannot be made, and the
// install fails as the extraction of the archive does, leaving nothing new.
TEST_F(DeltaInstall, AFolderThatCannotBeMadeFailsTheInstall) {
  const std::string folder = std::string(300, 'a') + "/";
  // data.bin is taken from the installed version, so it can be copied and the bytes to fetch stay
  // a small part of the archive. The install then gets as far as making the folder, instead of
  // giving way to the whole archive for the amount to load.
  const std::string archive =
      buildZip({storedEntry("package.json", R"({"name": "agent", "version": "1.4.2"})"),
                storedEntry("src/server.js", "// the agent\n"),
                storedEntry("node_modules/dep/data.bin",
                            readFileText(installed / "node_modules" / "dep" / "data.bin")),
                storedEntry(folder, "")});
  publishBytes("unmakeable-folder.zip", archive, archiveIndexText(archiveIndexOf(archive)));
  Result<void> result = fetch();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text.starts_with("mkdir ")) << result.error().text;
  EXPECT_NE(result.error().text.find(folder.substr(0, 300)), std::string::npos) << result.error().text;
  // A folder that cannot be made is no reason to load the whole archive, which would fail on the
  // same name.
  EXPECT_TRUE(told("ganzes ZIP").empty());
  EXPECT_EQ(namesIn(apps), std::vector<std::string>{"1.4.1"});
}

TEST_F(DeltaInstall, AFileChangedInTheInstalledVersionIsFetchedInsteadOfCopied) {
  std::string data = readFileText(installed / "assets" / "logo.bin");
  // One flipped bit keeps the file's length, so only its content tells that it no longer matches
  // the index.
  data[1000] = static_cast<char>(data[1000] ^ 1);
  writeFileText(installed / "assets" / "logo.bin", data);
  publish("delta-1.4.2.zip");
  ASSERT_TRUE(succeeded(fetch()));
  EXPECT_EQ(installedTree(), fullExtraction("delta-1.4.2.zip"));
  EXPECT_GT(archiveBytesSent(), 100'000) << "the changed file's bytes came from the archive";
  // One unusable file costs its own bytes only; the others are still copied.
  EXPECT_LT(archiveBytesSent(), static_cast<std::int64_t>(archiveBytes.size()));
}

TEST_F(DeltaInstall, EachWayBackEndsInTheWholeArchiveInstalled) {
  // change alters the index before its checksum is taken, reference alters the list's side
  // afterwards. The first kind of case therefore passes the checksum and fails later, the second
  // fails on the index as a whole.
  const struct {
    const char* what;
    std::string fixture;
    std::string mode;
    IndexChange change;
    std::string why;  // as the log tells it
    // How the list's reference to the index, or the launcher's cap on it, is changed.
    std::function<void(IndexReference&, FixedValues&)> reference;
  } cases[] = {
      {"the server ignores Range",
       "delta-1.4.2.zip",
       "norange",
       {},
       "der Server beantwortet keine Range-Anfragen"},
      {"every file changed", "delta-all-1.4.2.zip", "plain", {}, "mehr als die Hälfte des ZIP wäre zu laden"},
      {"the index is not the list's",
       "delta-1.4.2.zip",
       "plain",
       {},
       "Index-Prüfsumme falsch",
       [](IndexReference& r, FixedValues&) { r.sha256 = std::string(64, 'e'); }},
      {"the index is longer than the list says",
       "delta-1.4.2.zip",
       "plain",
       {},
       "Index-Prüfsumme falsch",
       [](IndexReference& r, FixedValues&) { r.size -= 1; }},
      {"the index is shorter than the list says",
       "delta-1.4.2.zip",
       "plain",
       {},
       "Index-Prüfsumme falsch",
       [](IndexReference& r, FixedValues&) { r.size += 1; }},
      {"the index is larger than the launcher takes",
       "delta-1.4.2.zip",
       "plain",
       {},
       "Index zu groß",
       [](IndexReference& r, FixedValues& f) { f.indexLimit = r.size - 1; }},
      {"the index is not on the server",
       "delta-1.4.2.zip",
       "plain",
       {},
       "Index HTTP 404",
       [](IndexReference& r, FixedValues&) {
         r.url = testServer().httpsBase() + "/files/no-such.index.json";
       }},
      {"the index lies about a changed entry's digest", "delta-1.4.2.zip", "plain",
       [](ArchiveIndex& index) { entryNamed(index, "src/server.js").sha256 = std::string(64, 'e'); },
       "src/server.js passt nicht zum Index"},
      {"the index lies about a changed entry's offset", "delta-1.4.2.zip", "plain",
       [](ArchiveIndex& index) {
         // The offset is that of a real entry, so it lies within the archive, and the lie shows
         // only when the data is unpacked.
         entryNamed(index, "src/server.js").offset = entryNamed(index, "src/lib.js").offset;
       },
       "src/server.js: zip: unexpected end of data"},
      {"the index lies about a shared entry's digest", "delta-1.4.2.zip", "plain",
       [](ArchiveIndex& index) { entryNamed(index, "assets/logo.bin").sha256 = std::string(64, 'e'); },
       "assets/logo.bin passt nicht zum Index"},
      {"the index is of another archive", "delta-1.4.2.zip", "plain",
       [](ArchiveIndex& index) { index.archiveSha256 = std::string(64, 'e'); }, "Index passt nicht zum ZIP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the case before installed, so that each one starts with 1.4.1 alone. On the
    // first pass there is nothing to remove, hence the ignored error.
    ignoreError(removeTree(pathText(target)));
    forgetLog();
    publish(c.fixture, c.mode, c.change);
    const FixedValues usual = fixed;
    // Has to follow publish(), which fills basis.index anew. fixed is put back after the fetch, so
    // a lowered cap reaches neither the next case nor the reference extraction.
    if (c.reference) c.reference(basis.index, fixed);
    ASSERT_TRUE(succeeded(fetch()));
    fixed = usual;
    EXPECT_EQ(installedTree(), fullExtraction(c.fixture));
    EXPECT_FALSE(installRecord().contains("builtFrom"));
    EXPECT_EQ(namesIn(apps), (std::vector<std::string>{"1.4.1", "1.4.2"}));
    // The comparison is with a list of one: the way back is told exactly once, with its reason.
    EXPECT_EQ(told("ganzes ZIP"),
              std::vector<std::string>{"Update 1.4.2: ganzes ZIP wird geladen (" + c.why + ")"});
  }
}

// On a thin line the whole archive may break off after a way back; the next check goes on with
// it where it stopped instead of trying the changes again and starting it over.
TEST_F(DeltaInstall, AWholeArchiveThatBrokeOffAfterAWayBackIsResumedByTheNextCall) {
  // With every file changed the delta gives way at once, so it is the whole archive that the
  // server cuts off.
  publish("delta-all-1.4.2.zip", "cut");
  const auto size = static_cast<std::int64_t>(archiveBytes.size());
  // The first pause now ends the fetch, as when the launcher stops, so the partial file stays
  // instead of being resumed within the same call.
  stopping = true;
  ASSERT_FALSE(fetch());
  EXPECT_EQ(namesIn(apps),
            (std::vector<std::string>{"1.4.1", "1.4.2.zip.partial", "1.4.2.zip.partial.json"}));
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(apps / "1.4.2.zip.partial")), size / 2);

  stopping = false;
  ASSERT_TRUE(succeeded(fetch()));
  EXPECT_EQ(archiveBytesSent(), size) << "no byte is fetched twice";
  EXPECT_EQ(installedTree(), fullExtraction("delta-all-1.4.2.zip"));
  EXPECT_FALSE(installRecord().contains("builtFrom"));
  EXPECT_EQ(namesIn(apps), (std::vector<std::string>{"1.4.1", "1.4.2"}));
  EXPECT_EQ(told("ganzes ZIP").size(), 1u) << "the way back is told once, by the call that took it";
}

TEST_F(DeltaInstall, AReleaseThatChangedEveryFileButKeptTheirSizesGivesWayByItsSample) {
  // A fixed seed gives the same bytes on every run.
  std::mt19937 random(5);
  const auto noise = [&random] {
    std::string bytes(2000, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  };
  std::vector<BuilderEntry> entries{storedEntry("package.json", R"({"name": "agent", "version": "1.4.2"})"),
                                    storedEntry("src/server.js", "// the agent\n")};
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "lib/f" + std::to_string(i) + ".bin";
    // The archive and the installed folder get separate draws of 2000 bytes each: every path and
    // size agrees, no content does. Sizes alone would promise 2000 files to copy, and only reading
    // them shows that there are none.
    entries.push_back(storedEntry(name, noise()));
    writeFileText(installed / name, noise());
  }
  const std::string archive = buildZip(entries);
  publishBytes("all-new.zip", archive, archiveIndexText(archiveIndexOf(archive)));
  ASSERT_TRUE(succeeded(fetch()));
  EXPECT_FALSE(installRecord().contains("builtFrom"));
  EXPECT_EQ(installedVersion(pathText(target)), "1.4.2");
  EXPECT_EQ(readFileText(target / "lib" / "f1999.bin"), entries.back().stored);
}

TEST_F(DeltaInstall, ARangeRefusedGivesWayAndTheWholeArchiveMeetsTheSameAnswer) {
  publish("delta-1.4.2.zip");
  // The index stays reachable; only the archive's address now answers 403, to the Range request
  // and to the one for the whole archive alike. The error is that of the second.
  url = testServer().httpsBase() + "/status/403";
  Result<void> installed = fetch();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().text, "ZIP HTTP 403");
  EXPECT_EQ(namesIn(apps), std::vector<std::string>{"1.4.1"});
}

TEST_F(DeltaInstall, AnIndexThatNamesAPathOutsideOrOneWindowsCannotHoldIsRefusedLikeTheArchive) {
  // From the target folder, "../x" and "src/../../x" both lead to x in apps, which the list of
  // names there would show. Windows reserves AUX and CON as device names in any case, with or
  // without an extension.
  for (const std::string& path : {"../x", "src/../../x", "lib/Aux.js", "src/CON"}) {
    SCOPED_TRACE(path);
    // The archive itself keeps its valid paths, so the refusal comes from the index, and it is
    // final: the whole archive is not tried.
    publish("delta-1.4.2.zip", "plain",
            [&](ArchiveIndex& index) { entryNamed(index, "src/lib.js").path = path; });
    Result<void> installed = fetch();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text, "ungültiger Pfad im ZIP");
    EXPECT_EQ(namesIn(apps), std::vector<std::string>{"1.4.1"});
    EXPECT_FALSE(fs::exists(home / "x"));
  }
}

TEST_F(DeltaInstall, TheLimitsOfAnExtractionHoldForTheIndexBeforeAnythingIsWritten) {
  // Each case lowers one limit and leaves the other wide enough for the fixture, so the error can
  // only come from the one it names.
  const struct {
    const char* what;
    std::int64_t entries;
    std::int64_t fileBytes;
    std::string error;
  } cases[] = {
      {"too many entries", 3, 100'000'000, "ZIP hat zu viele Einträge"},
      {"a file too large", 100, 200'000, "Datei im ZIP zu groß: node_modules/dep/data.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixed.entryLimit = c.entries;
    fixed.fileLimit = c.fileBytes;
    publish("delta-1.4.2.zip");
    Result<void> installed = fetch();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text, c.error);
    EXPECT_EQ(namesIn(apps), std::vector<std::string>{"1.4.1"});
    // The index alone shows that a limit is broken, so no byte of the archive is sent.
    EXPECT_EQ(archiveBytesSent(), 0);
  }
}

TEST_F(DeltaInstall, ARequestThatBreaksOffIsResumedAfterAPause) {
  publish("delta-1.4.2.zip", "cut");
  ASSERT_TRUE(succeeded(fetch()));
  EXPECT_EQ(installedTree(), fullExtraction("delta-1.4.2.zip"));
  // One cut gives one pause and two tries.
  EXPECT_EQ(pauses.size(), 1u);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_GT(started[1].first, 0) << "the second try starts where the first broke off";
  // A broken connection is no way back: the second try completes the delta, and the record still
  // names the version it was built from.
  EXPECT_EQ(installRecord()["builtFrom"], nlohmann::json::array({"1.4.1"}));
}
