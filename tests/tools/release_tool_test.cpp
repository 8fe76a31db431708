/*
 * Tests the release tool's keygen, sign, resign and verify commands by calling them in-process
 * with a fixed clock and captured output. The fixture makes a key pair and an archive; the tests
 * sign a list from them and read it back both through the tool's verify command and through the
 * launcher's own readers, so that the two must agree. The expected exit codes follow one scheme: 0
 * for success, 1 for work that failed or was refused, 2 for unusable arguments. Many error
 * messages are compared as whole texts, so rewording one means changing it here too.
 */
#include "release_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/base64.h"
#include "base/ed25519.h"
#include "base/sha256.h"
#include "ed25519_signing.h"
#include "private_key_file.h"
#include "release_texts.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "update/archive_index.h"
#include "update/list_proof.h"
#include "update/version_list.h"
#include "zip/zip_builder.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
  int code = -1;
  std::string out, err;
};

// The moment the tool runs at: serials and expiries count from it.
const std::chrono::system_clock::time_point kNow = std::chrono::sys_days(std::chrono::year(2026) / 12 / 18);
// The same moment as kNow in Unix seconds, 20,805 days of 86,400 seconds. The two are written
// separately and must be changed together.
constexpr std::int64_t kNowSeconds = 1'797'552'000;

// A test passes fixed to lower the limits it wants to exceed and now to move the clock; without
// them the run uses the default values at kNow.
ToolRun runTool(const std::vector<std::string>& args, const FixedValues& fixed = FixedValues{},
                std::chrono::system_clock::time_point now = kNow) {
  ToolRun run;
  run.code = runReleaseTool(args, fixed, now, run.out, run.err);
  return run;
}

// The entries of an agent package of that version, which the launcher would install and start.
std::vector<BuilderEntry> packageEntries(const std::string& version) {
  // The order matters to the tests: src/server.js has to stay last, since one test drops it with
  // pop_back(), and the index test looks it up as entry 2, with data.bin after it as entry 3.
  return {deflatedEntry("package.json", R"({"name": "agent", "version": ")" + version + "\"}"),
          storedEntry("src/", ""), deflatedEntry("src/server.js", "// the agent\n")};
}

// A folder with a key pair made by keygen and an archive to sign.
class ReleaseTool : public ::testing::Test {
 protected:
  // A fatal failure in here keeps the test body from running, so the tests can rely on the key and
  // the archive being there.
  void SetUp() override {
    ToolRun made = runTool({"keygen", "--private", keyFile});
    ASSERT_EQ(made.code, 0) << made.err;
    publicKey = made.out.substr(0, made.out.find('\n'));
    std::vector<BuilderEntry> entries = packageEntries("1.4.2");
    std::string data(300000, '\0');
    // The byte pattern repeats only every 251 bytes, as 7 and 251 share no factor. Stored
    // uncompressed, these 300,000 bytes make up nearly the whole archive, so a byte in the
    // archive's middle belongs to this entry.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251);
    entries.push_back(storedEntry("data.bin", data));
    archive = buildZip(entries);
    writeFileText(folder / "agent.zip", archive);
  }

  // The extra arguments go behind the usual ones. They are meant for options that are not among
  // those below, because the tool refuses an option such as --serial when it is given twice.
  ToolRun sign(const std::string& version = "1.4.2", const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"sign",
                                     "--private",
                                     keyFile,
                                     "--zip",
                                     pathText(folder / "agent.zip"),
                                     "--version",
                                     version,
                                     "--url",
                                     "https://downloads.example/agent-1.4.2.zip",
                                     "--out",
                                     listFile};
    args.insert(args.end(), more.begin(), more.end());
    return runTool(args);
  }

  // The folder must stay the first member: the initialisers of keyFile and listFile below use it,
  // and members are initialised in the order of their declaration.
  TempFolder folder;
  std::string keyFile = pathText(folder / "release.key");
  std::string listFile = pathText(folder / "latest.json");
  std::string publicKey;  // as keygen printed it
  std::string archive;
};

// The manifest's bytes and signature of a version list.
struct ListParts {
  std::string payload, signature;
};

// Reads the list with the launcher's parser. ASSERT macros need a function that returns void, so a
// list that cannot be read is recorded with EXPECT and gives empty parts; Base64 that cannot be
// decoded also becomes an empty string, which the caller's checks then meet.
ListParts partsOf(const std::string& listText) {
  Result<SignedList> list = readSignedList(listText);
  EXPECT_TRUE(list);
  if (!list) return {};
  return {base64Decode(list->payload).value_or(""), base64Decode(list->sig).value_or("")};
}

// Puts the parts together without signing anything, so a test can pair a payload with a signature
// that does not belong to it. The order and spelling of the members are fixed here by hand.
std::string listText(const ListParts& parts) {
  return std::string(R"({"Payload":")") + base64Encode(parts.payload) + R"(","Sig":")" +
         base64Encode(parts.signature) + "\"}";
}

}  // namespace

TEST_F(ReleaseTool, KeygenWritesAnOwnerOnlyKeyAndPrintsOnlyThePublicKey) {
  // Masking with perms::all leaves the permission bits, which must be exactly 0600: an extra bit
  // for the group or for others fails as much as a missing one for the owner.
  EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  std::string keyText = readFileText(keyFile);
  Result<std::string> privateKey = readPrivateKeyFile(keyFile);
  // The message after << is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a value.
  ASSERT_TRUE(privateKey) << privateKey.error().text;
  Result<std::string> printed = base64Decode(publicKey);
  ASSERT_TRUE(printed);
  EXPECT_EQ(printed->size(), 32u);

  ToolRun again = runTool({"keygen", "--private", pathText(folder / "other.key")});
  // The 32 bytes of a key take 44 Base64 characters, the last of them the padding "=". Searching
  // for the first 43 finds the private key in the output even if it were printed without its
  // padding.
  EXPECT_EQ(again.out.find(readFileText(folder / "other.key").substr(0, 43)), std::string::npos);
  EXPECT_EQ(again.out.size(), 45u);  // 44 characters of Base64 and the line break
  EXPECT_NE(readFileText(folder / "other.key"), keyText);
}

TEST_F(ReleaseTool, KeygenNeverReplacesAFile) {
  const std::string before = readFileText(keyFile);
  ToolRun run = runTool({"keygen", "--private", keyFile});
  EXPECT_EQ(run.code, 1);
  // The end of the message is the system's text for a file that already exists, so the refusal
  // comes from creating the file itself.
  EXPECT_EQ(run.err, "klv-release: create " + keyFile + ": File exists\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(readFileText(keyFile), before);

  // Nor does it write through a link.
  fs::create_symlink(folder / "elsewhere.key", folder / "link.key");
  // The link's target does not exist, so a create that followed links would succeed and make
  // elsewhere.key. Checking for that file afterwards tells a refusal from a write that went
  // elsewhere.
  EXPECT_EQ(runTool({"keygen", "--private", pathText(folder / "link.key")}).code, 1);
  EXPECT_FALSE(fs::exists(folder / "elsewhere.key"));
}

TEST_F(ReleaseTool, SignedListVerifiesAndReadsAsTheLauncherReadsIt) {
  ToolRun signing = sign();
  ASSERT_EQ(signing.code, 0) << signing.err;
  ListParts parts = partsOf(readFileText(listFile));
  // The check runs on the decoded payload with the library's own verify function, independent of
  // the tool's verify command, which is tried further down.
  EXPECT_TRUE(ed25519Verify(*base64Decode(publicKey), parts.payload, parts.signature));

  Result<Manifest> m = readManifest(parts.payload);
  ASSERT_TRUE(m) << m.error().text;
  // The digest is computed afresh from the archive in memory, so the manifest's value is compared
  // with something the tool had no part in.
  Sha256 hash;
  hash.add(archive);
  auto digest = hash.digest();
  EXPECT_EQ(m->product, "agent-windows");
  EXPECT_EQ(m->version, "1.4.2");
  EXPECT_EQ(m->zip, "https://downloads.example/agent-1.4.2.zip");
  EXPECT_EQ(m->sha256, hexText(digest.data(), digest.size()));
  EXPECT_EQ(m->size, static_cast<std::int64_t>(archive.size()));
  EXPECT_TRUE(usableManifest(*m));

  EXPECT_EQ(m->serial, kNowSeconds) << "by default the time of signing";
  // Counted from 18 December 2026, 13 days lead to the 31st and 17 more to 17 January.
  EXPECT_EQ(m->expires, "2027-01-17T00:00:00Z") << "by default 30 days later";

  ToolRun verified = runTool({"verify", "--public", publicKey, listFile});
  EXPECT_EQ(verified.code, 0) << verified.err;
  // The whole output is pinned, including the order of its lines. No --index-url was given, so the
  // index address is the archive's address with ".index.json" added.
  EXPECT_EQ(verified.out,
            "Product: agent-windows\nVersion: 1.4.2\nZip: https://downloads.example/agent-1.4.2.zip\n"
            "Sha256: " +
                m->sha256 + "\nSize: " + std::to_string(archive.size()) +
                "\nSerial: " + std::to_string(kNowSeconds) +
                "\nExpires: 2027-01-17T00:00:00Z\nIndex: https://downloads.example/agent-1.4.2.zip.index.json"
                "\nSigned by: " +
                publicKey + "\n");
}

TEST_F(ReleaseTool, EditedListsDoNotVerify) {
  ASSERT_EQ(sign().code, 0);
  const ListParts signedParts = partsOf(readFileText(listFile));
  // Changes the first match only. If the text is not found, replace() throws for the position
  // npos, so the test cannot go on with a list that was never edited.
  auto replaced = [](std::string text, std::string_view from, std::string_view to) {
    return text.replace(text.find(from), from.size(), to);
  };
  struct Edit {
    std::string_view what;
    ListParts parts;
  };
  // A bit of the archive's digest: the manifest still reads, only its signature tells.
  std::string flipped = signedParts.payload;
  // The text searched for is 10 characters long, so an offset of 20 lands on the eleventh
  // character of the digest, well inside the value and away from the quotes.
  flipped[flipped.find("\"Sha256\":\"") + 20] ^= 0x01;
  std::string otherSignature = signedParts.signature;
  // Flipping one bit keeps the signature's length, so the list is refused for a signature that
  // does not fit and not for one that is malformed.
  otherSignature[5] ^= 0x80;
  const Edit edits[] = {
      {"a changed byte in the payload", {flipped, signedParts.signature}},
      {"a changed version", {replaced(signedParts.payload, "1.4.2", "1.4.3"), signedParts.signature}},
      {"a changed size",
       {replaced(signedParts.payload, "\"Size\":" + std::to_string(archive.size()),
                 "\"Size\":" + std::to_string(archive.size() + 1)),
        signedParts.signature}},
      {"a changed signature", {signedParts.payload, otherSignature}},
  };
  for (const Edit& e : edits) {
    writeFileText(listFile, listText(e.parts));
    ToolRun run = runTool({"verify", "--public", publicKey, listFile});
    EXPECT_EQ(run.code, 1) << e.what;
    EXPECT_EQ(run.err, "klv-release: " + listFile + ": the signature does not verify under this public key\n")
        << e.what;
    // Nothing of the manifest may be printed before its signature has been verified. A list that
    // is properly signed but unusable does get printed, as the next test expects.
    EXPECT_EQ(run.out, "") << e.what;
  }

  writeFileText(listFile, listText(signedParts));
  ToolRun otherKey = runTool({"keygen", "--private", pathText(folder / "other.key")});
  // The first 44 characters are the public key without the line break that keygen prints after it.
  EXPECT_EQ(runTool({"verify", "--public", otherKey.out.substr(0, 44), listFile}).code, 1);
  // The list under test was put together by listText, like the edited ones. That it verifies under
  // the right key shows that the refusals above come from the edits and from the other key, not
  // from the way the list was rebuilt.
  EXPECT_EQ(runTool({"verify", "--public", publicKey, listFile}).code, 0);
}

TEST_F(ReleaseTool, VerifyRefusesAListTheLauncherWouldNotActOn) {
  const std::string privateKey = *readPrivateKeyFile(keyFile);
  // Signs whatever manifest it is given with the fixture's key, so the signature is valid and the
  // refusals below can only come from what the manifest says.
  auto signedList = [&](const std::string& manifest) {
    return signedListText(manifest, {{publicKey, base64Encode(*ed25519Sign(privateKey, manifest))}});
  };
  // The members that both cases share, without the braces, so that each case can put its Product
  // in front and further members behind.
  const std::string offer =
      R"("Version":"1.4.2","Zip":"https://downloads.example/a.zip","Sha256":"","Size":1)";
  // Each manifest has one thing wrong with it. The expired one ends at 23:59:59 on 17 December, a
  // single second before the moment the tool runs at.
  struct {
    const char* what;
    std::string manifest;
    std::string error;
  } cases[] = {
      {"another product", R"({"Product":"agent-linux",)" + offer + "}",
       "the launcher would not act on this manifest: it takes product agent-windows, a version of dotted "
       "numbers and an https address"},
      {"an expired list", R"({"Product":"agent-windows",)" + offer + R"(,"Expires":"2026-12-17T23:59:59Z"})",
       "the launcher refuses it: Versionsliste abgelaufen seit 2026-12-17T23:59:59Z"},
  };
  for (const auto& c : cases) {
    writeFileText(listFile, signedList(c.manifest));
    ToolRun run = runTool({"verify", "--public", publicKey, listFile});
    EXPECT_EQ(run.code, 1) << c.what;
    // The signature holds, so the manifest is printed even though the run ends with code 1; the
    // reason goes to the error output.
    EXPECT_NE(run.out.find("Version: 1.4.2\n"), std::string::npos) << c.what;
    EXPECT_EQ(run.err, "klv-release: " + listFile + ": " + c.error + "\n") << c.what;
  }
}

TEST_F(ReleaseTool, SignFailsClearlyWithoutAnArchiveOrKey) {
  std::string missing = pathText(folder / "missing.zip");
  ToolRun run = runTool({"sign", "--private", keyFile, "--zip", missing, "--version", "1.4.2", "--url",
                         "https://downloads.example/a.zip", "--out", listFile});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "klv-release: open " + missing + ": No such file or directory\n");

  writeFileText(folder / "empty.zip", "");
  run = runTool({"sign", "--private", keyFile, "--zip", pathText(folder / "empty.zip"), "--version", "1.4.2",
                 "--url", "https://downloads.example/a.zip", "--out", listFile});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "klv-release: " + pathText(folder / "empty.zip") + " is empty\n");

  // The key file's content stays out of the error.
  writeFileText(folder / "wrong.key", "c2VjcmV0IHNlY3JldA==\n");
  // The key line has only 20 characters of Base64 where 32 bytes need 44. The error is compared in
  // full below, so a message that quoted the line would fail.
  run = runTool({"sign", "--private", pathText(folder / "wrong.key"), "--zip", pathText(folder / "agent.zip"),
                 "--version", "1.4.2", "--url", "https://downloads.example/a.zip", "--out", listFile});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "klv-release: " + pathText(folder / "wrong.key") +
                         ": not a private key of klv-release (one line of Base64 of 32 bytes)\n");
  // The check comes after the three failed runs, so it covers them together: none of them may have
  // left a list.
  EXPECT_FALSE(fs::exists(listFile));
}

// Each archive is refused with the reason; the list already there stays as it was, and the
// folder the archive was extracted into for the check goes.
TEST_F(ReleaseTool, SignRefusesAnArchiveTheLauncherWouldRefuseOrNotStart) {
  // The limits are lowered so that small archives exceed them. Each case goes just past one: a
  // file of 1001 bytes against 1000, two files of 1000 bytes that fit singly but not within 2000
  // together, and 3 + 6 = 9 entries against 8.
  FixedValues fixed;
  fixed.archiveLimit = 50'000;
  fixed.fileLimit = 1000;
  fixed.extractedLimit = 2000;
  fixed.entryLimit = 8;
  // Adds entries to a package that would otherwise be accepted, so the added ones are the reason
  // for the refusal.
  auto with = [](std::vector<BuilderEntry> entries) {
    std::vector<BuilderEntry> all = packageEntries("1.4.2");
    all.insert(all.end(), entries.begin(), entries.end());
    return buildZip(all);
  };
  BuilderEntry damaged = storedEntry("data.bin", "some data");
  // The checksum in the entry no longer matches its data, while the archive's structure stays
  // readable, so the fault shows only when the data is unpacked.
  damaged.crc32 ^= 1;
  std::vector<BuilderEntry> withoutServer = packageEntries("1.4.2");
  // Drops src/server.js, the last of the package's entries, and keeps the "src/" folder entry: the
  // folder alone must not count as the script.
  withoutServer.pop_back();
  const std::string refused = "the launcher would refuse to extract it: ";
  // Some names are refused for Windows' sake: Aux is a device name there even with an extension,
  // and SRC/Server.js would be the same file as src/server.js. The last case also breaks the limit
  // for a single file, so its expected message shows that the archive's length is checked before
  // its entries.
  const struct {
    const char* what;
    std::string archive;
    std::string error;
  } cases[] = {
      {"another version", buildZip(packageEntries("1.4.1")),
       "the archive's package.json gives version 1.4.1, but 1.4.2 is published"},
      {"no version", buildZip({deflatedEntry("package.json", "{}"), storedEntry("src/server.js", "")}),
       "the archive's package.json gives no version, but 1.4.2 is published"},
      {"no server script", buildZip(withoutServer),
       "the agent would not start: the archive has no src/server.js"},
      {"a device name", with({storedEntry("lib/Aux.js", "")}), refused + "ungültiger Pfad im ZIP"},
      {"a name taken in another case", with({storedEntry("SRC/Server.js", "")}),
       refused + "ungültiger Pfad im ZIP"},
      {"a name outside the folder", with({storedEntry("../evil.js", "")}),
       refused + "ungültiger Pfad im ZIP"},
      {"a file over its limit", with({storedEntry("big.bin", std::string(1001, 'b'))}),
       refused + "Datei im ZIP zu groß: big.bin"},
      {"more than an extraction may write",
       with({storedEntry("a.bin", std::string(1000, 'a')), storedEntry("b.bin", std::string(1000, 'b'))}),
       refused + "ZIP zu groß: mehr als 2000 Byte entpackt"},
      {"more entries than an extraction may",
       with({storedEntry("1", ""), storedEntry("2", ""), storedEntry("3", ""), storedEntry("4", ""),
             storedEntry("5", ""), storedEntry("6", "")}),
       refused + "ZIP hat zu viele Einträge"},
      {"damaged data", with({damaged}), refused + "zip: checksum error"},
      {"not a ZIP archive", std::string(1000, 'x'), refused + "zip: not a valid zip file"},
      {"more than the launcher downloads", with({storedEntry("noise.bin", std::string(50'000, 'n'))}),
       "the launcher reads no more than 50000 bytes of an archive, and this one has " +
           std::to_string(with({storedEntry("noise.bin", std::string(50'000, 'n'))}).size())},
  };
  const fs::path scratch = folder / "tmp";
  fs::create_directory(scratch);
  // Temporary folders are made below TMPDIR, so pointing it at an empty folder of the test's own
  // lets the loop see by is_empty whether an extraction was left behind.
  ScopedEnv tmpdir("TMPDIR", pathText(scratch));
  // The text is no valid list on purpose: if it is still there after a refused run, the tool did
  // not touch the file.
  writeFileText(listFile, "the list of the release before\n");
  const std::string zip = pathText(folder / "candidate.zip");
  for (const auto& c : cases) {
    writeFileText(zip, c.archive);
    ToolRun run = runTool({"sign", "--private", keyFile, "--zip", zip, "--version", "1.4.2", "--url",
                           "https://downloads.example/agent-1.4.2.zip", "--out", listFile},
                          fixed);
    EXPECT_EQ(run.code, 1) << c.what;
    EXPECT_EQ(run.err, "klv-release: " + zip + ": " + c.error + "\n") << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(readFileText(listFile), "the list of the release before\n") << c.what;
    EXPECT_TRUE(fs::is_empty(scratch)) << c.what;
  }
}

// Whoever reads the list while it is written, an upload say, finds the old list or the new one.
TEST_F(ReleaseTool, SignReplacesTheListInOneStep) {
  writeFileText(listFile, "the list of the release before\n");
  // Both names lead to the same file. Writing into it would show under earlier.json too, whereas
  // renaming a new file onto listFile leaves the old content under the second name.
  fs::create_hard_link(listFile, folder / "earlier.json");
  ToolRun run = sign();
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(readSignedList(readFileText(listFile)));
  // The old file was replaced, not written over.
  EXPECT_EQ(readFileText(folder / "earlier.json"), "the list of the release before\n");
  EXPECT_FALSE(fs::exists(listFile + ".tmp"));

  // A list that cannot be put in place leaves no temporary file behind.
  const std::string taken = pathText(folder / "taken.json");
  // A file cannot be renamed onto a directory, so this run gets through signing and fails only at
  // the last step, when the temporary file already exists.
  fs::create_directory(taken);
  run = runTool({"sign", "--private", keyFile, "--zip", pathText(folder / "agent.zip"), "--version", "1.4.2",
                 "--url", "https://downloads.example/agent-1.4.2.zip", "--out", taken});
  EXPECT_EQ(run.code, 1);
  // Only the start of the message is compared, which leaves the system's own wording of the reason
  // open.
  EXPECT_TRUE(run.err.starts_with("klv-release: rename " + taken + ".tmp " + taken + ": ")) << run.err;
  EXPECT_FALSE(fs::exists(taken + ".tmp"));
}

TEST(ReleaseToolArguments, BadArgumentsAreNamed) {
  struct Bad {
    std::vector<std::string> args;
    std::string error;
  };
  // A key of the right length, so that the verify cases using it fail for the fault they name and
  // not for the key.
  const std::string key = base64Encode(std::string(32, 'k'));
  // Each command line has one fault. A value that looks like an option is not taken as a value: in
  // "--zip --version 1" it is --zip that lacks one. Names such as k, z and l.json stand for files
  // the test never creates, so the expected code 2 also shows that arguments are judged before
  // files are opened.
  const Bad cases[] = {
      {{"publish"}, "unknown command publish (see klv-release --help)"},
      {{"keygen"}, "missing --private (see klv-release keygen --help)"},
      {{"keygen", "--private"}, "--private needs a value (see klv-release keygen --help)"},
      {{"keygen", "--secret", "k"}, "unknown option --secret (see klv-release keygen --help)"},
      {{"keygen", "--private", "a", "--private", "b"},
       "--private given twice (see klv-release keygen --help)"},
      {{"keygen", "--private", "a", "b"}, "unexpected argument b (see klv-release keygen --help)"},
      {{"sign", "--private", "k", "--zip", "--version", "1", "--url", "https://a/b.zip", "--out", "o"},
       "--zip needs a value (see klv-release sign --help)"},
      {{"sign", "--private", "k", "--version", "1", "--url", "https://a/b.zip", "--out", "o"},
       "missing --zip (see klv-release sign --help)"},
      {{"sign", "--private", "k", "--zip", "z", "--version", "1", "--url", "http://a/b.zip", "--out", "o"},
       "--url must be an https:// address (see klv-release sign --help)"},
      {{"sign", "--private", "k", "--zip", "z", "--version", "1", "--url", "https://a/b.zip", "--out", "o",
        "--serial", "1", "--serial", "2"},
       "--serial given twice (see klv-release sign --help)"},
      {{"sign", "--private", "k", "--zip", "z", "--version", "1", "--url", "https://a/b.zip", "--out", "o",
        "--rollout", "101"},
       "--rollout must be a whole number from 0 to 100 (see klv-release sign --help)"},
      {{"sign", "--private", "k", "--zip", "z", "--version", "1", "--url", "https://a/b.zip", "--out", "o",
        "--rollout", "5%"},
       "--rollout must be a whole number from 0 to 100 (see klv-release sign --help)"},
      {{"resign", "--private", "k"}, "missing <latest.json> (see klv-release resign --help)"},
      {{"resign", "l.json"}, "missing --private (see klv-release resign --help)"},
      {{"verify", "--public", key}, "missing <latest.json> (see klv-release verify --help)"},
      {{"verify", "--public", "a2V5", "l.json"},
       "--public must be the standard Base64 text of a 32-byte key (see klv-release verify --help)"},
      {{"verify", "--public", key, "l.json", "m.json"},
       "unexpected argument m.json (see klv-release verify --help)"},
  };
  for (const Bad& c : cases) {
    ToolRun run = runTool(c.args);
    EXPECT_EQ(run.code, 2) << c.error;
    EXPECT_EQ(run.err, "klv-release: " + c.error + "\n");
  }
}

TEST(ReleaseToolArguments, SignRefusesWhatTheLauncherWouldNotUse) {
  const std::vector<std::string> base = {"sign",  "--private",       "k",     "--zip", "z",
                                         "--url", "https://a/b.zip", "--out", "o"};
  const std::string dotted = "--version must be dotted numbers, such as 1.4.2";
  const std::string serial = "--serial must be a whole number above 0";
  const std::string days = "--valid-for must be a number of days from 1 to 3650";
  // The numbers sit right at the edges: 0 and 3651 are the nearest values outside 1 to 3650, and 0
  // is the nearest below the lowest serial. "12x" begins with digits, so a parser that stopped at
  // the first other character would wrongly accept it.
  const struct {
    std::vector<std::string> more;
    std::string error;
  } cases[] = {
      {{"--version", "../1"}, dotted},
      {{"--version", ".."}, dotted},
      {{"--version", "1.4.2.tmp"}, dotted},
      {{"--version", "1.4.2-beta"}, dotted},
      {{"--version", "CON"}, dotted},
      {{"--version", "1.4."}, dotted},
      {{"--version", "1.4.2", "--product", "agent-linux"}, "--product must be agent-windows"},
      {{"--version", "1.4.2", "--url", "http://a/b.zip"}, "--url must be an https:// address"},
      {{"--version", "1.4.2", "--serial", "0"}, serial},
      {{"--version", "1.4.2", "--serial", "12x"}, serial},
      {{"--version", "1.4.2", "--valid-for", "0"}, days},
      {{"--version", "1.4.2", "--valid-for", "3651"}, days},
      {{"--version", "1.4.2", "--revoke", "a2V5"},
       "--revoke must be the standard Base64 text of a 32-byte public key"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = base;
    // The option and its value are separate arguments, so both have to go; a value left behind
    // would be refused as an unexpected argument.
    std::erase(args, "--url");
    std::erase(args, "https://a/b.zip");
    const bool ownURL = std::ranges::find(c.more, "--url") != c.more.end();
    // The usual address is put back only when the case brings none of its own. With two --url
    // options the tool could complain about the repetition instead of the fault under test.
    if (!ownURL) args.insert(args.end(), {"--url", "https://a/b.zip"});
    args.insert(args.end(), c.more.begin(), c.more.end());
    ToolRun run = runTool(args);
    EXPECT_EQ(run.code, 2) << c.error;
    EXPECT_EQ(run.err, "klv-release: " + c.error + " (see klv-release sign --help)\n");
  }
}

TEST(ReleaseToolArguments, HelpExplainsEachCommand) {
  // Declaring command as std::string turns the literals into strings, which the concatenation with
  // "usage: klv-release " below needs.
  for (std::string command : {"keygen", "sign", "resign", "verify"}) {
    ToolRun run = runTool({command, "--help"});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.out.starts_with("usage: klv-release " + command)) << run.out;
  }
  ToolRun overview = runTool({"--help"});
  EXPECT_EQ(overview.code, 0);
  EXPECT_NE(overview.out.find("keygen"), std::string::npos);
  // Calling the tool without arguments is a usage error, unlike asking for --help, which succeeds.
  EXPECT_EQ(runTool({}).code, 2);
}

TEST_F(ReleaseTool, AListSignedByTwoKeysVerifiesUnderEither) {
  const std::string secondFile = pathText(folder / "second.key");
  ToolRun made = runTool({"keygen", "--private", secondFile});
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string second = made.out.substr(0, made.out.find('\n'));
  ToolRun signing =
      runTool({"sign", "--private", keyFile, "--private", secondFile, "--zip", pathText(folder / "agent.zip"),
               "--version", "1.4.2", "--url", "https://downloads.example/a.zip", "--serial", "7",
               "--valid-for", "2", "--out", listFile});
  ASSERT_EQ(signing.code, 0) << signing.err;
  Result<SignedList> list = readSignedList(readFileText(listFile));
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->sigs.size(), 2u);
  // The signatures stand in the order in which the --private options were given.
  EXPECT_EQ(list->sigs[0].key, publicKey);
  EXPECT_EQ(list->sigs[1].key, second);
  // Each row pairs the keys that verify is told to trust with the lines it must print. One
  // matching key is enough for success, and a signer that is not among the trusted keys is not
  // listed.
  for (const auto& [trusted, signers] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{publicKey}, "Signed by: " + publicKey + "\n"},
           {{second}, "Signed by: " + second + "\n"},
           {{publicKey, second}, "Signed by: " + publicKey + "\nSigned by: " + second + "\n"}}) {
    std::vector<std::string> args = {"verify"};
    for (const std::string& key : trusted) args.insert(args.end(), {"--public", key});
    args.push_back(listFile);
    ToolRun run = runTool(args);
    EXPECT_EQ(run.code, 0) << run.err;
    // Two days from 18 December give the 20th. Comparing the end of the output also rules out a
    // further "Signed by" line after the expected ones.
    EXPECT_TRUE(run.out.ends_with(
        "Serial: 7\nExpires: 2026-12-20T00:00:00Z\nIndex: https://downloads.example/a.zip.index.json\n" +
        signers))
        << run.out;
  }
}

TEST_F(ReleaseTool, ResignRenewsSerialAndExpiryAndKeepsTheRestOfTheList) {
  const std::string privateKey = *readPrivateKeyFile(keyFile);
  // A list with a member of a later launcher, and its freshness in other letters.
  const std::string manifest =
      R"({"Product":"agent-windows","Version":"1.4.2","Zip":"https://downloads.example/a.zip",)"
      R"("Sha256":"ab","Size":10,"Rollout":5,"serial":100,"EXPIRES":"2026-12-19T00:00:00Z"})";
  writeFileText(listFile,
                signedListText(manifest, {{publicKey, base64Encode(*ed25519Sign(privateKey, manifest))}}));
  // The clock now stands at 21 December, two days past the list's expiry, so resign has to accept
  // a list that verify would refuse at that moment.
  const auto later = kNow + std::chrono::days(3);  // the list has expired
  const std::string secondFile = pathText(folder / "second.key");
  ToolRun made = runTool({"keygen", "--private", secondFile});
  const std::string second = made.out.substr(0, made.out.find('\n'));

  ToolRun run = runTool({"resign", "--private", keyFile, "--revoke", second, listFile}, FixedValues{}, later);
  ASSERT_EQ(run.code, 0) << run.err;
  const ListParts parts = partsOf(readFileText(listFile));
  const nlohmann::json renewed = nlohmann::json::parse(parts.payload);
  // Six members are kept, and Serial, Expires and RevokedKeys join them. If the old "serial" and
  // "EXPIRES" had stayed beside the new spellings, there would be 11.
  EXPECT_EQ(renewed.size(), 9u) << parts.payload;
  for (const char* kept : {"Product", "Version", "Zip", "Sha256", "Size", "Rollout"})
    EXPECT_EQ(renewed[kept], nlohmann::json::parse(manifest)[kept]) << kept;
  // The new serial is again the time of signing, three days of 86,400 seconds after kNow, and the
  // new expiry lies 30 days after 21 December.
  EXPECT_EQ(renewed["Serial"], kNowSeconds + 3 * 86400);
  EXPECT_EQ(renewed["Expires"], "2027-01-20T00:00:00Z");
  EXPECT_EQ(renewed["RevokedKeys"], nlohmann::json::array({second}));
  // A launcher that accepted the list before accepts this one.
  Result<ProvenList> proven =
      proveList(readFileText(listFile), {*base64Decode(publicKey)}, ListTrust{.serial = 100}, later);
  EXPECT_TRUE(proven.has_value()) << proven.error().text;

  // The codes differ by cause: a serial that is too low and revoking a signing key are faults in
  // the arguments and give 2, while a key that did not sign the list gives 1. The second run shows
  // that resign takes only a list that already verifies under one of its keys.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string error;
  } refusals[] = {
      {{"resign", "--private", keyFile, "--serial", "5", listFile},
       2,
       "--serial must be above the list's serial " + std::to_string(kNowSeconds + 3 * 86400) +
           " (see klv-release resign --help)"},
      {{"resign", "--private", secondFile, listFile},
       1,
       listFile + ": the list does not verify under any of these keys"},
      {{"resign", "--private", keyFile, "--revoke", publicKey, listFile},
       2,
       "--revoke names a key that signs the list: " + publicKey + " (see klv-release resign --help)"},
  };
  const std::string before = readFileText(listFile);
  for (const auto& r : refusals) {
    ToolRun refused = runTool(r.args, FixedValues{}, later);
    EXPECT_EQ(refused.code, r.code) << r.error;
    EXPECT_EQ(refused.err, "klv-release: " + r.error + "\n");
    EXPECT_EQ(readFileText(listFile), before) << r.error;
  }
  // Signed again the same day: the serial still grows, and the revoked key stays revoked.
  ASSERT_EQ(runTool({"resign", "--private", keyFile, listFile}, FixedValues{}, later).code, 0);
  Result<Manifest> again = readManifest(partsOf(readFileText(listFile)).payload);
  // The clock has not moved since the last resign, so the time alone would repeat the serial. The
  // tool takes the list's serial plus one instead.
  EXPECT_EQ(again->serial, kNowSeconds + 3 * 86400 + 1);
  EXPECT_EQ(again->revokedKeys, std::vector<std::string>{second});
}

TEST_F(ReleaseTool, ARolloutIsSetBySignAndWidenedOrHaltedByResign) {
  ToolRun signing = sign("1.4.2", {"--rollout", "5"});
  ASSERT_EQ(signing.code, 0) << signing.err;
  ToolRun verified = runTool({"verify", "--public", publicKey, listFile});
  EXPECT_EQ(verified.code, 0) << verified.err;
  EXPECT_NE(verified.out.find("\nRollout: 5 %\n"), std::string::npos) << verified.out;

  // Each step of the routine, and what the launcher then reads; without --rollout the stage stays.
  const struct {
    std::vector<std::string> rollout;
    std::int64_t read;
  } steps[] = {{{"--rollout", "25"}, 25}, {{}, 25}, {{"--rollout", "0"}, 0}, {{"--rollout", "100"}, 100}};
  auto later = kNow;
  for (const auto& step : steps) {
    // Each run comes an hour after the one before, so the time of signing is by itself above the
    // serial in the list.
    later += std::chrono::hours(1);
    // The options of a step go between the key and the list's path, which is the command's
    // positional argument. The second step adds none and must therefore still read 25.
    std::vector<std::string> args = {"resign", "--private", keyFile};
    args.insert(args.end(), step.rollout.begin(), step.rollout.end());
    args.push_back(listFile);
    ToolRun run = runTool(args, FixedValues{}, later);
    ASSERT_EQ(run.code, 0) << run.err;
    Result<Manifest> m = readManifest(partsOf(readFileText(listFile)).payload);
    ASSERT_TRUE(m) << m.error().text;
    EXPECT_EQ(m->rollout, step.read);
    EXPECT_TRUE(usableManifest(*m));
  }
  // The last step set the rollout to 100, and verify prints no line for that stage.
  EXPECT_EQ(runTool({"verify", "--public", publicKey, listFile}).out.find("Rollout"), std::string::npos)
      << "a release to every PC names no stage";
}

TEST_F(ReleaseTool, SignWritesTheArchivesIndexBesideItAndTheSignedListNamesIt) {
  ToolRun signing = sign();
  ASSERT_EQ(signing.code, 0) << signing.err;
  const std::string indexFile = pathText(folder / "agent.zip.index.json");
  const std::string indexText = readFileText(indexFile);
  const nlohmann::json manifest = nlohmann::json::parse(partsOf(readFileText(listFile)).payload);
  // The manifest carries the length and digest of the index file's exact bytes, so the manifest's
  // signature covers the index as well. Writing the index with so much as another space would
  // break the match.
  EXPECT_EQ(manifest["Index"],
            (nlohmann::json{{"Url", "https://downloads.example/agent-1.4.2.zip.index.json"},
                            {"Size", indexText.size()},
                            {"Sha256", sha256Text(indexText)}}));

  Result<ArchiveIndex> index = readArchiveIndex(indexText);
  ASSERT_TRUE(index) << index.error().text;
  EXPECT_EQ(index->archiveSize, static_cast<std::int64_t>(archive.size()));
  EXPECT_EQ(index->archiveSha256, sha256Text(archive));
  std::vector<std::string> paths;
  for (const IndexEntry& e : index->entries) {
    paths.push_back(e.path);
    // Each entry's bytes begin with its local header.
    EXPECT_EQ(archive.substr(static_cast<std::size_t>(e.offset), 4), std::string("PK\x03\x04", 4)) << e.path;
  }
  // The index lists the entries in the order in which SetUp put them into the archive, the "src/"
  // folder entry included.
  EXPECT_EQ(paths, (std::vector<std::string>{"package.json", "src/", "src/server.js", "data.bin"}));
  const IndexEntry& data = index->entries[3];
  EXPECT_EQ(data.size, 300000);
  // Method 0 is a stored entry, whose compressed size equals its size, and method 8 below is a
  // deflated one. The digest of src/server.js is taken over its unpacked text, not over the
  // compressed bytes.
  EXPECT_EQ(data.method, 0);
  EXPECT_EQ(data.compressedSize, 300000);
  EXPECT_EQ(index->entries[2].sha256, sha256Text("// the agent\n"));
  EXPECT_EQ(index->entries[2].method, 8);

  // Only the archive is named on the command line; verify finds the index beside it, under the
  // archive's name with ".index.json" added.
  ToolRun verified =
      runTool({"verify", "--public", publicKey, "--zip", pathText(folder / "agent.zip"), listFile});
  EXPECT_EQ(verified.code, 0) << verified.err;
  EXPECT_TRUE(verified.out.ends_with(pathText(folder / "agent.zip") +
                                     ": the archive the list offers, and its index tells it as it is\n"))
      << verified.out;

  ToolRun elsewhere = sign("1.4.2", {"--index-url", "http://downloads.example/index.json"});
  EXPECT_EQ(elsewhere.code, 2);
  EXPECT_EQ(elsewhere.err,
            "klv-release: --index-url must be an https:// address (see klv-release sign --help)\n");
}

TEST_F(ReleaseTool, VerifyFindsAnArchiveOrAnIndexThatIsNotWhatTheListSays) {
  ASSERT_EQ(sign().code, 0);
  const fs::path zip = folder / "agent.zip";
  const fs::path indexFile = folder / "agent.zip.index.json";
  const std::string goodIndex = readFileText(indexFile);
  // Writes both files anew for each call, so a damaged file from one case cannot carry over into
  // the next.
  auto verifyWith = [&](const std::string& archiveBytes, const std::string& indexBytes) {
    writeFileText(zip, archiveBytes);
    writeFileText(indexFile, indexBytes);
    return runTool({"verify", "--public", publicKey, "--zip", pathText(zip), listFile});
  };
  std::string otherArchive = archive;
  // The length stays the same, so only the SHA-256 can tell this archive from the one that was
  // signed.
  otherArchive[otherArchive.size() / 2] ^= 0x01;
  std::string otherIndex = goodIndex;
  // The text searched for is 9 characters long, so this overwrites the first digit of the first
  // offset. The index keeps its length and still reads as JSON; it is the digest in the signed
  // manifest that gives it away.
  otherIndex[otherIndex.find("\"Offset\":") + 9] = '7';
  const struct {
    const char* what;
    std::string archive;
    std::string index;
    std::string error;
  } cases[] = {
      {"another archive", otherArchive, goodIndex,
       pathText(zip) + ": not the archive the list offers (its length or SHA-256 differs)"},
      {"another index", archive, otherIndex,
       pathText(indexFile) + ": not the index the list names (its length or SHA-256 differs)"},
  };
  // Each case pairs one altered file with one good file, so the message has to name the right one
  // of the two.
  for (const auto& c : cases) {
    ToolRun run = verifyWith(c.archive, c.index);
    EXPECT_EQ(run.code, 1) << c.what;
    EXPECT_EQ(run.err, "klv-release: " + c.error + "\n") << c.what;
  }
}
