#include "release_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "base/base64.h"
#include "base/ed25519.h"
#include "base/sha256.h"
#include "private_key_file.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "update/version_list.h"
#include "zip/zip_builder.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
  int code = -1;
  std::string out, err;
};

ToolRun runTool(const std::vector<std::string>& args, const FixedValues& fixed = FixedValues{}) {
  ToolRun run;
  run.code = runReleaseTool(args, fixed, run.out, run.err);
  return run;
}

// The entries of an agent package of that version, which the launcher would install and start.
std::vector<BuilderEntry> packageEntries(const std::string& version) {
  return {deflatedEntry("package.json", R"({"name": "agent", "version": ")" + version + "\"}"),
          storedEntry("src/", ""), deflatedEntry("src/server.js", "// the agent\n")};
}

// A folder with a key pair made by keygen and an archive to sign.
class ReleaseTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ToolRun made = runTool({"keygen", "--private", keyFile});
    ASSERT_EQ(made.code, 0) << made.err;
    publicKey = made.out.substr(0, made.out.find('\n'));
    std::vector<BuilderEntry> entries = packageEntries("1.4.2");
    std::string data(300000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251);
    entries.push_back(storedEntry("data.bin", data));
    archive = buildZip(entries);
    writeFileText(folder / "agent.zip", archive);
  }

  ToolRun sign(const std::string& version = "1.4.2") {
    return runTool({"sign", "--private", keyFile, "--zip", pathText(folder / "agent.zip"), "--version",
                    version, "--url", "https://downloads.example/agent-1.4.2.zip", "--out", listFile});
  }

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

ListParts partsOf(const std::string& listText) {
  Result<SignedList> list = readSignedList(listText);
  EXPECT_TRUE(list);
  if (!list) return {};
  return {base64Decode(list->payload).value_or(""), base64Decode(list->sig).value_or("")};
}

std::string listText(const ListParts& parts) {
  return std::string(R"({"Payload":")") + base64Encode(parts.payload) + R"(","Sig":")" +
         base64Encode(parts.signature) + "\"}";
}

}  // namespace

TEST_F(ReleaseTool, KeygenWritesAnOwnerOnlyKeyAndPrintsOnlyThePublicKey) {
  EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  std::string keyText = readFileText(keyFile);
  Result<std::string> privateKey = readPrivateKeyFile(keyFile);
  ASSERT_TRUE(privateKey) << privateKey.error().text;
  Result<std::string> printed = base64Decode(publicKey);
  ASSERT_TRUE(printed);
  EXPECT_EQ(printed->size(), 32u);

  ToolRun again = runTool({"keygen", "--private", pathText(folder / "other.key")});
  EXPECT_EQ(again.out.find(readFileText(folder / "other.key").substr(0, 43)), std::string::npos);
  EXPECT_EQ(again.out.size(), 45u);  // 44 characters of Base64 and the line break
  EXPECT_NE(readFileText(folder / "other.key"), keyText);
}

TEST_F(ReleaseTool, KeygenNeverReplacesAFile) {
  const std::string before = readFileText(keyFile);
  ToolRun run = runTool({"keygen", "--private", keyFile});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "klv-release: create " + keyFile + ": File exists\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(readFileText(keyFile), before);

  // Nor does it write through a link.
  fs::create_symlink(folder / "elsewhere.key", folder / "link.key");
  EXPECT_EQ(runTool({"keygen", "--private", pathText(folder / "link.key")}).code, 1);
  EXPECT_FALSE(fs::exists(folder / "elsewhere.key"));
}

TEST_F(ReleaseTool, SignedListVerifiesAndReadsAsTheLauncherReadsIt) {
  ToolRun signing = sign();
  ASSERT_EQ(signing.code, 0) << signing.err;
  ListParts parts = partsOf(readFileText(listFile));
  EXPECT_TRUE(ed25519Verify(*base64Decode(publicKey), parts.payload, parts.signature));

  Result<Manifest> m = readManifest(parts.payload);
  ASSERT_TRUE(m) << m.error().text;
  Sha256 hash;
  hash.add(archive);
  auto digest = hash.digest();
  EXPECT_EQ(m->product, "agent-windows");
  EXPECT_EQ(m->version, "1.4.2");
  EXPECT_EQ(m->zip, "https://downloads.example/agent-1.4.2.zip");
  EXPECT_EQ(m->sha256, hexText(digest.data(), digest.size()));
  EXPECT_EQ(m->size, static_cast<std::int64_t>(archive.size()));
  EXPECT_TRUE(usableManifest(*m));

  ToolRun verified = runTool({"verify", "--public", publicKey, listFile});
  EXPECT_EQ(verified.code, 0) << verified.err;
  EXPECT_EQ(verified.out,
            "Product: agent-windows\nVersion: 1.4.2\nZip: https://downloads.example/agent-1.4.2.zip\n"
            "Sha256: " +
                m->sha256 + "\nSize: " + std::to_string(archive.size()) + "\n");
}

TEST_F(ReleaseTool, EditedListsDoNotVerify) {
  ASSERT_EQ(sign().code, 0);
  const ListParts signedParts = partsOf(readFileText(listFile));
  auto replaced = [](std::string text, std::string_view from, std::string_view to) {
    return text.replace(text.find(from), from.size(), to);
  };
  struct Edit {
    std::string_view what;
    ListParts parts;
  };
  std::string flipped = signedParts.payload;
  flipped[flipped.size() / 2] ^= 0x01;
  std::string otherSignature = signedParts.signature;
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
    EXPECT_EQ(run.out, "") << e.what;
  }

  writeFileText(listFile, listText(signedParts));
  ToolRun otherKey = runTool({"keygen", "--private", pathText(folder / "other.key")});
  EXPECT_EQ(runTool({"verify", "--public", otherKey.out.substr(0, 44), listFile}).code, 1);
  EXPECT_EQ(runTool({"verify", "--public", publicKey, listFile}).code, 0);
}

TEST_F(ReleaseTool, VerifyRefusesAManifestTheLauncherWouldNotActOn) {
  ASSERT_EQ(
      runTool({"sign", "--private", keyFile, "--zip", pathText(folder / "agent.zip"), "--version", "1.4.2",
               "--url", "https://downloads.example/a.zip", "--product", "agent-linux", "--out", listFile})
          .code,
      0);
  ToolRun run = runTool({"verify", "--public", publicKey, listFile});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("Product: agent-linux\n"), std::string::npos);
  EXPECT_NE(run.err.find("the launcher would not act on this manifest"), std::string::npos) << run.err;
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
  run = runTool({"sign", "--private", pathText(folder / "wrong.key"), "--zip", pathText(folder / "agent.zip"),
                 "--version", "1.4.2", "--url", "https://downloads.example/a.zip", "--out", listFile});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "klv-release: " + pathText(folder / "wrong.key") +
                         ": not a private key of klv-release (one line of Base64 of 32 bytes)\n");
  EXPECT_FALSE(fs::exists(listFile));
}

// Each archive is refused with the reason; the list already there stays as it was, and the
// folder the archive was extracted into for the check goes.
TEST_F(ReleaseTool, SignRefusesAnArchiveTheLauncherWouldRefuseOrNotStart) {
  FixedValues fixed;
  fixed.archiveLimit = 50'000;
  fixed.fileLimit = 1000;
  fixed.extractedLimit = 2000;
  fixed.entryLimit = 8;
  auto with = [](std::vector<BuilderEntry> entries) {
    std::vector<BuilderEntry> all = packageEntries("1.4.2");
    all.insert(all.end(), entries.begin(), entries.end());
    return buildZip(all);
  };
  BuilderEntry damaged = storedEntry("data.bin", "some data");
  damaged.crc32 ^= 1;
  std::vector<BuilderEntry> withoutServer = packageEntries("1.4.2");
  withoutServer.pop_back();
  const std::string refused = "the launcher would refuse to extract it: ";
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
  ScopedEnv tmpdir("TMPDIR", pathText(scratch));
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
  fs::create_hard_link(listFile, folder / "earlier.json");
  ToolRun run = sign();
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(readSignedList(readFileText(listFile)));
  // The old file was replaced, not written over.
  EXPECT_EQ(readFileText(folder / "earlier.json"), "the list of the release before\n");
  EXPECT_FALSE(fs::exists(listFile + ".tmp"));

  // A list that cannot be put in place leaves no temporary file behind.
  const std::string taken = pathText(folder / "taken.json");
  fs::create_directory(taken);
  run = runTool({"sign", "--private", keyFile, "--zip", pathText(folder / "agent.zip"), "--version", "1.4.2",
                 "--url", "https://downloads.example/agent-1.4.2.zip", "--out", taken});
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(run.err.starts_with("klv-release: rename " + taken + ".tmp " + taken + ": ")) << run.err;
  EXPECT_FALSE(fs::exists(taken + ".tmp"));
}

TEST(ReleaseToolArguments, BadArgumentsAreNamed) {
  struct Bad {
    std::vector<std::string> args;
    std::string error;
  };
  const std::string key = base64Encode(std::string(32, 'k'));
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
      {{"sign", "--private", "k", "--zip", "z", "--version", "../1", "--url", "https://a/b.zip", "--out",
        "o"},
       "--version must name one folder: no / or \\, not . or .. (see klv-release sign --help)"},
      {{"sign", "--private", "k", "--zip", "z", "--version", "..", "--url", "https://a/b.zip", "--out", "o"},
       "--version must name one folder: no / or \\, not . or .. (see klv-release sign --help)"},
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

TEST(ReleaseToolArguments, HelpExplainsEachCommand) {
  for (std::string command : {"keygen", "sign", "verify"}) {
    ToolRun run = runTool({command, "--help"});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.out.starts_with("usage: klv-release " + command)) << run.out;
  }
  ToolRun overview = runTool({"--help"});
  EXPECT_EQ(overview.code, 0);
  EXPECT_NE(overview.out.find("keygen"), std::string::npos);
  EXPECT_EQ(runTool({}).code, 2);
}
