/*
 * Runs the tool's four commands on text that the caller supplies and collects. runReleaseTool
 * finds the row of the first argument in the commands table, parses the remaining arguments by
 * that row's options and calls its function with the parsed arguments, a Context and a Console;
 * the function's result is the exit code. sign and resign both end in provenListText, and replace
 * files only after it succeeds. resign and verify both start from readListFile, which decodes a
 * list without judging its signatures, so each then asks provingKeys before it relies on the
 * manifest.
 */
#include "release_commands.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>

#include "archive_check.h"
#include "archive_facts.h"
#include "base/base64.h"
#include "base/ed25519.h"
#include "base/json_record.h"
#include "base/sha256.h"
#include "base/text_case.h"
#include "ed25519_signing.h"
#include "index_making.h"
#include "list_making.h"
#include "platform/files.h"
#include "private_key_file.h"
#include "release_texts.h"
#include "replaced_file.h"
#include "tool_arguments.h"
#include "update/list_proof.h"
#include "update/version_list.h"

namespace {

constexpr int done = 0;
constexpr int failed = 1;
constexpr int badArguments = 2;

constexpr std::string_view toolHelp =
    "usage: klv-release <command> [options]\n"
    "\n"
    "Makes the key that signs the agent's version list, signs a release and checks a signed list.\n"
    "\n"
    "commands:\n"
    "  keygen   make a key pair\n"
    "  sign     write the signed version list of an archive\n"
    "  resign   renew a version list's serial and expiry (and its rollout), keeping its offer\n"
    "  verify   check a signed version list as the launcher does\n"
    "\n"
    "klv-release <command> --help explains a command. Exit codes: 0 done, 1 failed, 2 bad arguments.\n";

constexpr std::string_view keygenHelp =
    "usage: klv-release keygen --private <file>\n"
    "\n"
    "Makes an Ed25519 key pair. The private key goes to <file>, which is created readable by its\n"
    "owner only (0600); an existing file is never replaced. The file holds one line: the standard\n"
    "Base64 text of the key's 32-byte seed. Keep it secret and backed up.\n"
    "The public key is printed as standard Base64: a value of the launcher's build setting\n"
    "LAUNCHER_UPDATE_PUBLIC_KEY (which takes several, separated by commas).\n";

// Shared by sign and resign: runReleaseTool appends it to the help of these two, so it starts with
// a blank line and is not part of either text.
constexpr std::string_view freshnessHelp =
    "\n"
    "Freshness: --serial <n> (default: the current UTC time in seconds, so that it grows by itself)\n"
    "must grow from list to list: a launcher refuses a list with a lower serial than one it has\n"
    "accepted. The list expires after --valid-for <days> (default 30, at most 3650): sign it again\n"
    "before then (klv-release resign). --revoke <public key> withdraws a key for good: a launcher\n"
    "that has accepted the list refuses every later list signed only by that key. --private may be\n"
    "given more than once: the list carries a signature by each key (Sig by the first, Sigs by all).\n"
    "\n"
    "Staged release: --rollout <percent> (0 to 100; without it 100) offers the version to that share\n"
    "of PCs in their periodic checks, each PC placed by a random id of its own; a manual check\n"
    "offers it to every PC. Widen a release with resign --rollout (5, 25, 100); --rollout 0 halts\n"
    "it for every PC that does not have it yet. resign without --rollout keeps the list's.\n";

constexpr std::string_view signHelp =
    "usage: klv-release sign --private <file> [--private <file>...] --zip <archive>\n"
    "                        --version <version> --url <https address> [--product agent-windows]\n"
    "                        [--serial <n>] [--valid-for <days>] [--revoke <public key>...]\n"
    "                        [--rollout <percent>] [--index-url <https address>] --out <latest.json>\n"
    "\n"
    "Writes the version list that offers <archive>: a manifest with the product, the version, the\n"
    "archive's address and its SHA-256 and length in bytes (both read from <archive>), its serial\n"
    "and expiry, signed with the private keys of the files, and the two in the envelope the\n"
    "launcher reads. <latest.json> is replaced in one step, through <latest.json>.tmp, and only\n"
    "after the list proved itself as the launcher proves one. The version is dotted numbers\n"
    "(1.4.2), which also names the archive's installation folder; the product is agent-windows;\n"
    "the address is the https address the launcher downloads <archive> from.\n"
    "\n"
    "Beside <archive> it writes <archive>.index.json, the index of its entries (path, size, CRC-32\n"
    "and SHA-256 of each file, and where its bytes lie in the archive), and the manifest names it with\n"
    "its length and SHA-256 under Index: upload it to --index-url (by default the archive's address\n"
    "with .index.json added) before the list.\n"
    "\n"
    "<archive> is first extracted as the launcher extracts it, by the same rules and limits, into a\n"
    "temporary folder: an archive that the launcher would refuse, or whose package would not report\n"
    "<version> or not start (package.json and src/server.js), is refused with the reason.\n";

constexpr std::string_view resignHelp =
    "usage: klv-release resign --private <file> [--private <file>...] [--serial <n>]\n"
    "                          [--valid-for <days>] [--revoke <public key>...] [--rollout <percent>]\n"
    "                          <latest.json>\n"
    "\n"
    "Signs a version list again with a new serial (above its own) and a new expiry, keeping\n"
    "everything else it offers and the keys it revoked. The list must verify under one of the\n"
    "keys, expired or not. <latest.json> is replaced in one step.\n";

constexpr std::string_view verifyHelp =
    "usage: klv-release verify --public <base64> [--public <base64>...] [--zip <archive>] <latest.json>\n"
    "\n"
    "Checks a version list as a launcher that trusts these public keys (standard Base64 of 32 bytes)\n"
    "does: the envelope, the signatures of its manifest, the manifest, that the launcher would act\n"
    "on it (product agent-windows, a version of dotted numbers, an https address) and that it has\n"
    "not expired. Prints the manifest's fields and the keys whose signatures verify; exits with 0\n"
    "only when everything holds. With --zip, also that <archive> is the one the list offers (its\n"
    "length and SHA-256) and, when the list names an index, that <archive>.index.json is that index\n"
    "and tells each entry of <archive> as it is.\n";

// Borrows the caller's two strings, so it must not outlive the call of runReleaseTool that makes
// it.
struct Console {
  std::string& out;
  std::string& err;

  // Hands the code back so that a command can report and leave in one return statement.
  int failure(int code, std::string_view text) {
    err.append("klv-release: ").append(text).push_back('\n');
    return code;
  }
  // Points to the command's own help: usageError("sign", "missing --zip") appends "klv-release:
  // missing --zip (see klv-release sign --help)" to err and returns 2.
  int usageError(std::string_view command, std::string_view text) {
    std::string line(text);
    line.append(" (see klv-release ").append(command).append(" --help)");
    return failure(badArguments, line);
  }
};

// Lines for optional parts appear only when the manifest has them, so a missing Index line means
// that the list names no index.
void printManifest(const Manifest& m, std::string& out) {
  out.append("Product: ").append(m.product).push_back('\n');
  out.append("Version: ").append(m.version).push_back('\n');
  out.append("Zip: ").append(m.zip).push_back('\n');
  out.append("Sha256: ").append(m.sha256).push_back('\n');
  out.append("Size: ").append(std::to_string(m.size)).push_back('\n');
  out.append("Serial: ").append(std::to_string(m.serial)).push_back('\n');
  out.append("Expires: ").append(m.expires.empty() ? "never" : m.expires).push_back('\n');
  for (const std::string& key : m.revokedKeys) out.append("Revokes: ").append(key).push_back('\n');
  // 100 means everyone and gets no line, just as manifestText leaves the member out; 25 prints
  // "Rollout: 25 %".
  if (m.rollout < 100) out.append("Rollout: ").append(std::to_string(m.rollout)).append(" %\n");
  if (!m.index.url.empty()) out.append("Index: ").append(m.index.url).push_back('\n');
}

// Prints the keys as they come, without encoding them, so they must already be text. sign and
// resign hold raw key bytes instead and encode each one themselves.
void printSigners(const std::vector<std::string>& publicKeys, std::string& out) {
  for (const std::string& key : publicKeys) out.append("Signed by: ").append(key).push_back('\n');
}

// Whether the archive at zip is the one that the manifest offers, and the index beside it the
// one that the manifest names (when it names one) and true to the archive, entry by entry.
[[nodiscard]] Result<void> archiveMatches(const std::string& zip, const Manifest& m) {
  Result<ArchiveFacts> archive = measureArchive(zip);
  if (!archive) return fail(archive.error());
  // Letter case does not count in the digests, so a list that writes its SHA-256 in capitals still
  // matches.
  if (archive->size != m.size || !equalFold(archive->sha256, m.sha256))
    return fail(zip + ": not the archive the list offers (its length or SHA-256 differs)");
  const IndexReference& named = m.index;
  // A list without an index is complete with the archive alone, and a stray index file beside the
  // archive is not looked at.
  if (named.url.empty()) return {};
  const std::string indexFile = zip + ".index.json";
  Result<std::string> indexText = readFile(indexFile);
  if (!indexText) return fail(indexText.error());
  // The file's exact bytes are compared before they are parsed, so an index that was merely
  // formatted anew is refused too. The cast brings the unsigned length to the signed type of the
  // manifest's Size.
  if (static_cast<std::int64_t>(indexText->size()) != named.size ||
      !equalFold(sha256Text(*indexText), named.sha256))
    return fail(indexFile + ": not the index the list names (its length or SHA-256 differs)");
  Result<ArchiveIndex> index = readArchiveIndex(*indexText);
  if (!index) return fail(indexFile + ": " + index.error().text);
  // The digest shows only that this is the file the list names. Whether it describes the archive
  // correctly takes a second index, made here from the archive itself.
  Result<ArchiveIndex> actual = indexArchive(zip, *archive);
  if (!actual) return fail(zip + ": " + actual.error().text);
  if (index->archiveSize != actual->archiveSize || index->archiveSha256 != actual->archiveSha256)
    return fail(indexFile + ": names another archive");
  // Runs to the longer of the two lists, so an entry that only one side has is found as well. With
  // 2 entries in the file and 3 in the archive, n = 2 fails the first bounds check, same is false,
  // and the error names entry 2 by the archive's path; the other way round the path comes from the
  // index file.
  for (std::size_t n = 0; n < std::max(index->entries.size(), actual->entries.size()); ++n) {
    const bool same =
        n < index->entries.size() && n < actual->entries.size() && index->entries[n] == actual->entries[n];
    if (!same)
      return fail(indexFile + ": entry " + std::to_string(n) + " (" +
                  (n < actual->entries.size() ? actual->entries[n].path : index->entries[n].path) +
                  ") is not as the archive holds it");
  }
  return {};
}

// The first required option that is missing, named as the error.
std::optional<std::string> missingOption(const ToolArguments& args,
                                         std::initializer_list<std::string_view> required) {
  // option() gives empty text for an option that was not given, so one with an empty value counts
  // as missing too. With several missing, the first in the caller's order is reported.
  for (std::string_view name : required)
    if (args.option(name).empty()) return std::string("missing ").append(name);
  return std::nullopt;
}

// Why the launcher would not take what sign is asked to offer, or nothing.
std::optional<std::string> offerProblem(const Manifest& m) {
  // These are checks on the arguments alone, made before any key or archive is read. The address
  // is judged by its prefix only, and in lower case.
  if (!installableVersion(m.version)) return "--version must be dotted numbers, such as 1.4.2";
  if (m.product != "agent-windows") return "--product must be agent-windows";
  if (!m.zip.starts_with("https://")) return "--url must be an https:// address";
  return std::nullopt;
}

// Why a list may not revoke a key that signs it, or nothing.
std::optional<std::string> revokesItsSigner(const Freshness& fresh, const ReleaseKeys& keys) {
  // The two sides hold keys in different forms: publicKeys has raw bytes and revokedKeys has
  // Base64 text. Without the encoding no key would ever be found.
  for (const std::string& key : keys.publicKeys)
    if (std::ranges::find(fresh.revokedKeys, base64Encode(key)) != fresh.revokedKeys.end())
      return "--revoke names a key that signs the list: " + base64Encode(key);
  return std::nullopt;
}

// What a command works with besides its arguments.
struct Context {
  const FixedValues& fixed;
  // Taken once for the whole run, so that the serial, the expiry and the proof of the finished
  // list all count from the same moment.
  std::chrono::system_clock::time_point now;
};

// The order matters: the public key is derived before the file is created, so a failure there
// leaves no file behind, and it is printed only once the private key is stored, so nobody builds
// in a key whose private half was lost.
int keygen(const ToolArguments& args, const Context&, Console& io) {
  if (auto missing = missingOption(args, {"--private"})) return io.usageError("keygen", *missing);
  std::string privateKey = newEd25519PrivateKey();
  Result<std::string> publicKey = ed25519PublicKey(privateKey);
  if (!publicKey) return io.failure(failed, publicKey.error().text);
  if (Result<void> written = writePrivateKeyFile(args.option("--private"), privateKey); !written)
    return io.failure(failed, written.error().text);
  io.out.append(base64Encode(*publicKey)).push_back('\n');
  return done;
}

// Goes from cheap to costly: arguments, then keys, then the archive, then the texts, and the two
// files last. Any failure before the first replaceFile leaves the disk's index and list as they
// were.
int sign(const ToolArguments& args, const Context& context, Console& io) {
  if (auto missing = missingOption(args, {"--private", "--zip", "--version", "--url", "--out"}))
    return io.usageError("sign", *missing);
  Manifest m;
  m.product = args.given("--product") ? args.option("--product") : "agent-windows";
  m.version = args.option("--version");
  m.zip = args.option("--url");
  if (auto problem = offerProblem(m)) return io.usageError("sign", *problem);
  // There is no earlier list here, hence serial 0 and no revoked keys; resign passes those of the
  // list it renews.
  Result<Freshness> fresh = askedFreshness(args, context.now, 0, {});
  if (!fresh) return io.usageError("sign", fresh.error().text);
  Result<std::optional<std::int64_t>> rollout = askedRollout(args);
  if (!rollout) return io.usageError("sign", rollout.error().text);
  // Without --rollout the optional is empty and the version goes to everyone.
  m.rollout = rollout->value_or(100);

  Result<ReleaseKeys> keys = readReleaseKeys(args.values("--private"));
  if (!keys) return io.failure(failed, keys.error().text);
  // Has to wait until the keys are read, because the signers' public keys are known only then. It
  // is still a usage error, since --revoke is what has to change.
  if (auto problem = revokesItsSigner(*fresh, *keys)) return io.usageError("sign", *problem);
  Result<ArchiveFacts> archive = measureArchive(args.option("--zip"));
  if (!archive) return io.failure(failed, archive.error().text);
  // A length of 0 would tell the launcher not to compare lengths, and no archive is empty.
  if (archive->size == 0) return io.failure(failed, args.option("--zip") + " is empty");
  // Takes the length just measured and the version to be offered, so it must follow both. It runs
  // before anything about the archive enters the manifest.
  if (Result<void> usable = checkArchive(context.fixed, args.option("--zip"), archive->size, m.version);
      !usable)
    return io.failure(failed, args.option("--zip") + ": " + usable.error().text);
  m.sha256 = archive->sha256;
  m.size = archive->size;
  m.serial = fresh->serial;
  m.expires = fresh->expires;
  m.revokedKeys = fresh->revokedKeys;

  // Works from the same measurement that filled Sha256 and Size, so the index and the manifest
  // speak of one archive.
  Result<ArchiveIndex> index = indexArchive(args.option("--zip"), *archive);
  if (!index) return io.failure(failed, args.option("--zip") + ": " + index.error().text);
  // The manifest holds this text's length and digest, so it must be final before manifestText
  // runs, and the same string must be written below. Making it anew or changing a byte in between
  // would leave the list naming an index that does not exist.
  const std::string indexText = archiveIndexText(*index);
  const std::string indexFile = args.option("--zip") + ".index.json";
  // Filled in the order url, size, sha256. Without --index-url the address is derived: a --url
  // that ends in app.zip gives one that ends in app.zip.index.json.
  m.index = {args.given("--index-url") ? args.option("--index-url") : m.zip + ".index.json",
             static_cast<std::int64_t>(indexText.size()), sha256Text(indexText)};
  // Only a given --index-url can fail here, because the derived one starts like m.zip, which
  // offerProblem has already checked.
  if (!m.index.url.starts_with("https://"))
    return io.usageError("sign", "--index-url must be an https:// address");

  // manifestText fails only on text that is not UTF-8. Such text came in through an argument,
  // hence a usage error.
  Result<std::string> payload = manifestText(m);
  if (!payload) return io.usageError("sign", payload.error().text);
  // The list is signed and proven in memory, so a list that fails its proof never reaches the
  // disk.
  Result<std::string> list = provenListText(*payload, *keys, context.now);
  if (!list) return io.failure(failed, list.error().text);
  // The index first: a list is never out before what it names.
  if (Result<void> written = replaceFile(indexFile, indexText); !written)
    return io.failure(failed, written.error().text);
  const std::string out = args.option("--out");
  // Reached only when the index is in place; if writing the index failed, the old list is still
  // there.
  if (Result<void> written = replaceFile(out, *list); !written)
    return io.failure(failed, written.error().text);

  io.out.append("Wrote ").append(indexFile).append(" (for ").append(m.index.url).append(")\n");
  io.out.append("Wrote ").append(out).push_back('\n');
  printManifest(m, io.out);
  for (const std::string& key : keys->publicKeys)
    io.out.append("Signed for public key: ").append(base64Encode(key)).push_back('\n');
  return done;
}

// The signed list of a file: its text, its envelope and manifest, and the payload's bytes.
struct ListFile {
  std::string body;
  SignedList list;
  // The decoded bytes are kept beside the parsed manifest because signatures are checked against
  // bytes, and because resign edits them rather than the Manifest. They must not be reformatted.
  std::string payload;
  Manifest manifest;
};

// Reads a version list file as the launcher reads an answer; errors name the file.
[[nodiscard]] Result<ListFile> readListFile(const std::string& path) {
  // Puts the path before an error that does not know which file it came from, as in "latest.json:
  // Payload: ...".
  auto inFile = [&path](std::string_view text) { return std::string(path).append(": ").append(text); };
  Result<std::string> body = readFile(path);
  if (!body) return fail(body.error());
  ListFile file;
  file.body = *body;
  Result<SignedList> list = readSignedList(*body);
  if (!list) return fail(inFile(list.error().text));
  file.list = *list;
  Result<std::string> payload = base64Decode(list->payload);
  if (!payload) return fail(inFile(std::string("Payload: ").append(payload.error().text)));
  file.payload = *payload;
  // An unreadable Sig is an error only when there is no Sigs entry that could prove the list in
  // its place.
  if (Result<std::string> sig = base64Decode(list->sig); !sig && list->sigs.empty())
    return fail(inFile(std::string("Sig: ").append(sig.error().text)));
  // Reading the manifest says nothing about who signed it. Callers must get a key from provingKeys
  // before they act on what it holds.
  Result<Manifest> m = readManifest(*payload);
  if (!m) return fail(inFile(std::string("manifest: ").append(m.error().text)));
  file.manifest = *m;
  return file;
}

// Reads and replaces the same file. The old list must be proven by one of the given keys before
// its content is signed anew, otherwise the tool would put its signature under a manifest from
// anyone.
int resign(const ToolArguments& args, const Context& context, Console& io) {
  if (auto missing = missingOption(args, {"--private"})) return io.usageError("resign", *missing);
  if (args.positional.empty()) return io.usageError("resign", "missing <latest.json>");
  // The command's row allows one positional argument, so the front one is the only one.
  const std::string& path = args.positional.front();
  Result<ListFile> file = readListFile(path);
  if (!file) return io.failure(failed, file.error().text);
  Result<ReleaseKeys> keys = readReleaseKeys(args.values("--private"));
  if (!keys) return io.failure(failed, keys.error().text);
  // No time is passed here, so a list that has expired can still be renewed.
  if (provingKeys(file->list, file->payload, keys->publicKeys).empty())
    return io.failure(failed, path + ": the list does not verify under any of these keys");
  if (!usableManifest(file->manifest))
    return io.failure(failed, path + ": the launcher would not act on this manifest");
  // The old serial and revoked keys go in, so this must come after the list is read and proven:
  // the new serial has to exceed the old one, and earlier revocations have to carry over.
  Result<Freshness> fresh =
      askedFreshness(args, context.now, file->manifest.serial, file->manifest.revokedKeys);
  if (!fresh) return io.usageError("resign", fresh.error().text);
  // Looks at the resulting revocations, not just at --revoke, so a key that the old list withdrew
  // cannot sign the new one.
  if (auto problem = revokesItsSigner(*fresh, *keys)) return io.usageError("resign", *problem);
  // Stays optional, unlike in sign: an empty value tells renewedPayload to keep the list's own
  // share. Filling in 100 here would widen a staged release on every renewal.
  Result<std::optional<std::int64_t>> rollout = askedRollout(args);
  if (!rollout) return io.usageError("resign", rollout.error().text);

  // Starts from the old payload's JSON and not from the Manifest, so members that Manifest has no
  // field for survive the renewal.
  Result<std::string> payload =
      renewedPayload(file->payload, fresh->serial, fresh->expires, fresh->revokedKeys, *rollout);
  if (!payload) return io.failure(failed, path + ": " + payload.error().text);
  Result<std::string> list = provenListText(*payload, *keys, context.now);
  if (!list) return io.failure(failed, list.error().text);
  if (Result<void> written = replaceFile(path, *list); !written)
    return io.failure(failed, written.error().text);
  io.out.append("Wrote ").append(path).push_back('\n');
  // Reads the new payload back, because file->manifest still has the old serial and expiry.
  printManifest(*readManifest(*payload), io.out);
  for (const std::string& key : keys->publicKeys)
    io.out.append("Signed by: ").append(base64Encode(key)).push_back('\n');
  return done;
}

// Checks in steps, from the signature to the manifest, the full proof and the archive, so that the
// first failure gives the most telling reason.
int verify(const ToolArguments& args, const Context& context, Console& io) {
  if (auto missing = missingOption(args, {"--public"})) return io.usageError("verify", *missing);
  if (args.positional.empty()) return io.usageError("verify", "missing <latest.json>");
  std::vector<std::string> trusted;
  for (const std::string& text : args.values("--public")) {
    Result<std::string> publicKey = base64Decode(text);
    // The length is checked on the decoded bytes: text can be proper Base64 and still not be a
    // 32-byte key.
    if (!publicKey || publicKey->size() != 32)
      return io.usageError("verify", "--public must be the standard Base64 text of a 32-byte key");
    trusted.push_back(*publicKey);
  }
  const std::string& path = args.positional.front();
  Result<ListFile> file = readListFile(path);
  if (!file) return io.failure(failed, file.error().text);
  const std::vector<std::string> signers = provingKeys(file->list, file->payload, trusted);
  if (signers.empty())
    return io.failure(failed,
                      path + (trusted.size() == 1 ? ": the signature does not verify under this public key"
                                                  : ": no signature verifies under these public keys"));
  // Printed once a signature holds but before the remaining checks, so out may show a manifest
  // although the command then fails. Scripts must go by the exit code, not by the output.
  printManifest(file->manifest, io.out);
  printSigners(signers, io.out);
  if (!usableManifest(file->manifest))
    return io.failure(failed, path +
                                  ": the launcher would not act on this manifest: it takes product "
                                  "agent-windows, a version of dotted numbers and an https address");
  // Starts over from the file's text and brings in the time, so this is where an expired list
  // fails although its signature and manifest were fine above.
  if (Result<ProvenList> proven = proveList(file->body, trusted, {}, context.now); !proven)
    return io.failure(failed, path + ": the launcher refuses it: " + proven.error().text);
  if (!args.given("--zip")) return done;
  if (Result<void> matches = archiveMatches(args.option("--zip"), file->manifest); !matches)
    return io.failure(failed, matches.error().text);
  io.out.append(args.option("--zip")).append(": the archive the list offers");
  io.out.append(file->manifest.index.url.empty() ? "\n" : ", and its index tells it as it is\n");
  return done;
}

// One row of the table. An initializer_list does not own its elements; they last here because they
// are written in the initializer of the static table and live as long as it does.
struct Command {
  std::string_view name;
  std::initializer_list<std::string_view> options;
  // Names from options that may be given more than once; a name listed only here would not be in
  // the list of known options.
  std::initializer_list<std::string_view> repeatable;
  std::size_t maxPositional;
  std::string_view help;
  // All commands share this signature so that the table can hold them, which is why keygen takes a
  // Context it does not use.
  int (*run)(const ToolArguments&, const Context&, Console&);
};

// An option that a command reads must also stand in its row, or readArguments refuses it as
// unknown. --private repeats for sign and resign, which can sign with several keys, but not for
// keygen, which makes one.
const Command commands[] = {
    {"keygen", {"--private"}, {}, 0, keygenHelp, keygen},
    {"sign",
     {"--private", "--zip", "--version", "--url", "--product", "--out", "--serial", "--valid-for", "--revoke",
      "--rollout", "--index-url"},
     {"--private", "--revoke"},
     0,
     signHelp,
     sign},
    {"resign",
     {"--private", "--serial", "--valid-for", "--revoke", "--rollout"},
     {"--private", "--revoke"},
     1,
     resignHelp,
     resign},
    {"verify", {"--public", "--zip"}, {"--public"}, 1, verifyHelp, verify},
};

}  // namespace

int runReleaseTool(std::span<const std::string> args, const FixedValues& fixed,
                   std::chrono::system_clock::time_point now, std::string& out, std::string& err) {
  Console io{out, err};
  // Called with nothing, the tool prints its help to err and returns 2; the same text asked for by
  // name goes to out with 0. This also guards args[0] below.
  if (args.empty()) {
    err.append(toolHelp);
    return badArguments;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    out.append(toolHelp);
    return done;
  }
  for (const Command& c : commands) {
    if (args[0] != c.name) continue;
    // subspan(1) drops the command's name, so only its own arguments are parsed.
    Result<ToolArguments> read = readArguments(args.subspan(1), c.options, c.repeatable, c.maxPositional);
    if (!read) return io.usageError(c.name, read.error().text);
    // Comes before the command runs and therefore before missingOption, so "sign --help" works
    // without the required options.
    if (read->help) {
      out.append(c.help);
      if (c.name == "sign" || c.name == "resign") out.append(freshnessHelp);
      return done;
    }
    return c.run(*read, Context{fixed, now}, io);
  }
  // Reached only when no row has the name, since a matching row returns from inside the loop.
  return io.failure(badArguments,
                    std::string("unknown command ").append(args[0]).append(" (see klv-release --help)"));
}
