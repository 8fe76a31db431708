#include "release_commands.h"

#include <optional>
#include <string_view>

#include "archive_check.h"
#include "archive_facts.h"
#include "base/base64.h"
#include "base/ed25519.h"
#include "ed25519_signing.h"
#include "platform/files.h"
#include "private_key_file.h"
#include "release_texts.h"
#include "replaced_file.h"
#include "tool_arguments.h"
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
    "  verify   check a signed version list as the launcher does\n"
    "\n"
    "klv-release <command> --help explains a command. Exit codes: 0 done, 1 failed, 2 bad arguments.\n";

constexpr std::string_view keygenHelp =
    "usage: klv-release keygen --private <file>\n"
    "\n"
    "Makes an Ed25519 key pair. The private key goes to <file>, which is created readable by its\n"
    "owner only (0600); an existing file is never replaced. The file holds one line: the standard\n"
    "Base64 text of the key's 32-byte seed. Keep it secret and backed up.\n"
    "The public key is printed as standard Base64: the value of the launcher's build setting\n"
    "LAUNCHER_UPDATE_PUBLIC_KEY.\n";

constexpr std::string_view signHelp =
    "usage: klv-release sign --private <file> --zip <archive> --version <version> --url <https address>\n"
    "                        [--product agent-windows] --out <latest.json>\n"
    "\n"
    "Writes the version list that offers <archive>: a manifest with the product, the version, the\n"
    "archive's address and its SHA-256 and length in bytes (both read from <archive>), signed with\n"
    "the private key of <file>, and the two in the envelope the launcher reads. <latest.json> is\n"
    "replaced in one step, through <latest.json>.tmp. The version names the archive's installation\n"
    "folder, so it holds no / or \\ and is not . or ..; the address is the https address the\n"
    "launcher downloads <archive> from.\n"
    "\n"
    "<archive> is first extracted as the launcher extracts it, by the same rules and limits, into a\n"
    "temporary folder: an archive that the launcher would refuse, or whose package would not report\n"
    "<version> or not start (package.json and src/server.js), is refused with the reason.\n";

constexpr std::string_view verifyHelp =
    "usage: klv-release verify --public <base64> <latest.json>\n"
    "\n"
    "Checks a version list as the launcher does: the envelope, the signature of its manifest under\n"
    "the public key (standard Base64 of 32 bytes), the manifest, and that the launcher would act\n"
    "on it (product agent-windows, a version that names one folder, an https address). Prints the\n"
    "manifest's fields; exits with 0 only when everything holds.\n";

struct Console {
  std::string& out;
  std::string& err;

  int failure(int code, std::string_view text) {
    err.append("klv-release: ").append(text).push_back('\n');
    return code;
  }
  int usageError(std::string_view command, std::string_view text) {
    std::string line(text);
    line.append(" (see klv-release ").append(command).append(" --help)");
    return failure(badArguments, line);
  }
};

void printManifest(const Manifest& m, std::string& out) {
  out.append("Product: ").append(m.product).push_back('\n');
  out.append("Version: ").append(m.version).push_back('\n');
  out.append("Zip: ").append(m.zip).push_back('\n');
  out.append("Sha256: ").append(m.sha256).push_back('\n');
  out.append("Size: ").append(std::to_string(m.size)).push_back('\n');
}

// The first required option that is missing, named as the error.
std::optional<std::string> missingOption(const ToolArguments& args,
                                         std::initializer_list<std::string_view> required) {
  for (std::string_view name : required)
    if (args.option(name).empty()) return std::string("missing ").append(name);
  return std::nullopt;
}

// Why the launcher would not take this version, or nothing.
std::optional<std::string> versionProblem(const std::string& version) {
  if (version == "." || version == ".." || version.find_first_of("/\\") != std::string::npos)
    return "--version must name one folder: no / or \\, not . or ..";
  return std::nullopt;
}

int keygen(const ToolArguments& args, const FixedValues&, Console& io) {
  if (auto missing = missingOption(args, {"--private"})) return io.usageError("keygen", *missing);
  std::string privateKey = newEd25519PrivateKey();
  Result<std::string> publicKey = ed25519PublicKey(privateKey);
  if (!publicKey) return io.failure(failed, publicKey.error().text);
  if (Result<void> written = writePrivateKeyFile(args.option("--private"), privateKey); !written)
    return io.failure(failed, written.error().text);
  io.out.append(base64Encode(*publicKey)).push_back('\n');
  return done;
}

int sign(const ToolArguments& args, const FixedValues& fixed, Console& io) {
  if (auto missing = missingOption(args, {"--private", "--zip", "--version", "--url", "--out"}))
    return io.usageError("sign", *missing);
  Manifest m;
  m.product = args.options.contains("--product") ? args.option("--product") : "agent-windows";
  m.version = args.option("--version");
  m.zip = args.option("--url");
  if (m.product.empty()) return io.usageError("sign", "--product must not be empty");
  if (auto problem = versionProblem(m.version)) return io.usageError("sign", *problem);
  if (!m.zip.starts_with("https://")) return io.usageError("sign", "--url must be an https:// address");

  Result<std::string> privateKey = readPrivateKeyFile(args.option("--private"));
  if (!privateKey) return io.failure(failed, privateKey.error().text);
  Result<ArchiveFacts> archive = measureArchive(args.option("--zip"));
  if (!archive) return io.failure(failed, archive.error().text);
  // A length of 0 would tell the launcher not to compare lengths, and no archive is empty.
  if (archive->size == 0) return io.failure(failed, args.option("--zip") + " is empty");
  if (Result<void> usable = checkArchive(fixed, args.option("--zip"), archive->size, m.version); !usable)
    return io.failure(failed, args.option("--zip") + ": " + usable.error().text);
  m.sha256 = archive->sha256;
  m.size = archive->size;

  Result<std::string> payload = manifestText(m);
  if (!payload) return io.usageError("sign", payload.error().text);
  Result<std::string> signature = ed25519Sign(*privateKey, *payload);
  if (!signature) return io.failure(failed, signature.error().text);
  Result<std::string> publicKey = ed25519PublicKey(*privateKey);
  if (!publicKey) return io.failure(failed, publicKey.error().text);
  const std::string out = args.option("--out");
  if (Result<void> written = replaceFile(out, signedListText(*payload, *signature)); !written)
    return io.failure(failed, written.error().text);

  io.out.append("Wrote ").append(out).push_back('\n');
  printManifest(m, io.out);
  io.out.append("Signed for public key: ").append(base64Encode(*publicKey)).push_back('\n');
  return done;
}

int verify(const ToolArguments& args, const FixedValues&, Console& io) {
  if (auto missing = missingOption(args, {"--public"})) return io.usageError("verify", *missing);
  if (args.positional.empty()) return io.usageError("verify", "missing <latest.json>");
  Result<std::string> publicKey = base64Decode(args.option("--public"));
  if (!publicKey || publicKey->size() != 32)
    return io.usageError("verify", "--public must be the standard Base64 text of a 32-byte key");

  const std::string& path = args.positional.front();
  auto inFile = [&path](std::string_view text) { return std::string(path).append(": ").append(text); };
  Result<std::string> body = readFile(path);
  if (!body) return io.failure(failed, body.error().text);
  Result<SignedList> list = readSignedList(*body);
  if (!list) return io.failure(failed, inFile(list.error().text));
  Result<std::string> payload = base64Decode(list->payload);
  if (!payload) return io.failure(failed, inFile(std::string("Payload: ").append(payload.error().text)));
  Result<std::string> signature = base64Decode(list->sig);
  if (!signature) return io.failure(failed, inFile(std::string("Sig: ").append(signature.error().text)));
  if (!ed25519Verify(*publicKey, *payload, *signature))
    return io.failure(failed, inFile("the signature does not verify under this public key"));
  Result<Manifest> m = readManifest(*payload);
  if (!m) return io.failure(failed, inFile(std::string("manifest: ").append(m.error().text)));
  printManifest(*m, io.out);
  if (!usableManifest(*m))
    return io.failure(failed, inFile("the launcher would not act on this manifest: it takes product "
                                     "agent-windows, a version that names one folder and an https address"));
  return done;
}

struct Command {
  std::string_view name;
  std::initializer_list<std::string_view> options;
  std::size_t maxPositional;
  std::string_view help;
  int (*run)(const ToolArguments&, const FixedValues&, Console&);
};

const Command commands[] = {
    {"keygen", {"--private"}, 0, keygenHelp, keygen},
    {"sign", {"--private", "--zip", "--version", "--url", "--product", "--out"}, 0, signHelp, sign},
    {"verify", {"--public"}, 1, verifyHelp, verify},
};

}  // namespace

int runReleaseTool(std::span<const std::string> args, const FixedValues& fixed, std::string& out,
                   std::string& err) {
  Console io{out, err};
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
    Result<ToolArguments> read = readArguments(args.subspan(1), c.options, c.maxPositional);
    if (!read) return io.usageError(c.name, read.error().text);
    if (read->help) {
      out.append(c.help);
      return done;
    }
    return c.run(*read, fixed, io);
  }
  return io.failure(badArguments,
                    std::string("unknown command ").append(args[0]).append(" (see klv-release --help)"));
}
