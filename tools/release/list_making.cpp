/*
 * Turns a release tool's options and key files into the parts of a version list, then signs the
 * list. The option readers check ranges and return an error that names the option. provenListText
 * signs the payload with each key that readReleaseKeys loaded and runs the result through
 * proveList before handing it out.
 */
#include "list_making.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "base/base64.h"
#include "base/civil_time.h"
#include "ed25519_signing.h"
#include "private_key_file.h"
#include "release_texts.h"
#include "update/list_proof.h"

namespace {

constexpr std::int64_t kDefaultValidDays = 30;
constexpr std::int64_t kMostValidDays = 3650;

// A whole number from least to most; nothing otherwise.
std::optional<std::int64_t> numberWithin(const std::string& text, std::int64_t least, std::int64_t most) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text: "30d" parses as 30 but stops at the "d". Empty text, a
  // leading blank or "+", and a number too large for 64 bits already fail in from_chars.
  if (error != std::errc() || end != text.data() + text.size() || value < least || value > most)
    return std::nullopt;
  return value;
}

std::optional<std::int64_t> positiveNumber(const std::string& text, std::int64_t most) {
  return numberWithin(text, 1, most);
}

}  // namespace

// The first file that fails ends the whole call, so no partial set of keys comes back. Both
// vectors grow together, and provenListText relies on index i naming the same pair in each.
Result<ReleaseKeys> readReleaseKeys(const std::vector<std::string>& files) {
  ReleaseKeys keys;
  for (const std::string& file : files) {
    Result<std::string> privateKey = readPrivateKeyFile(file);
    if (!privateKey) return fail(privateKey.error());
    Result<std::string> publicKey = ed25519PublicKey(*privateKey);
    if (!publicKey) return fail(publicKey.error());
    keys.privateKeys.push_back(*privateKey);
    keys.publicKeys.push_back(*publicKey);
  }
  return keys;
}

Result<Freshness> askedFreshness(const ToolArguments& args, std::chrono::system_clock::time_point now,
                                 std::int64_t before, std::vector<std::string> revokedBefore) {
  using namespace std::chrono;
  Freshness fresh;
  const std::int64_t nowSeconds = floor<seconds>(now).time_since_epoch().count();
  // Keeps serials rising even when the clock is behind the last list: with before at 1000 and now
  // at 900, the serial is 1001.
  fresh.serial = std::max(nowSeconds, before + 1);
  if (args.given("--serial")) {
    std::optional<std::int64_t> serial = positiveNumber(args.option("--serial"), INT64_MAX);
    if (!serial) return fail(std::string("--serial must be a whole number above 0"));
    // A serial equal to before is refused as well, so a given one obeys the same rule as the
    // default.
    if (*serial <= before) return fail("--serial must be above the list's serial " + std::to_string(before));
    fresh.serial = *serial;
  }
  std::int64_t days = kDefaultValidDays;
  if (args.given("--valid-for")) {
    std::optional<std::int64_t> asked = positiveNumber(args.option("--valid-for"), kMostValidDays);
    if (!asked)
      return fail("--valid-for must be a number of days from 1 to " + std::to_string(kMostValidDays));
    days = *asked;
  }
  // Validity runs from now, whatever serial was chosen.
  fresh.expires = rfc3339Utc(utcTime(now + std::chrono::days(days)));
  // Keys revoked earlier are carried over first; nothing here removes one, so the set only grows.
  fresh.revokedKeys = std::move(revokedBefore);
  for (const std::string& key : args.values("--revoke")) {
    Result<std::string> bytes = base64Decode(key);
    if (!bytes || bytes->size() != 32)
      return fail(std::string("--revoke must be the standard Base64 text of a 32-byte public key"));
    // The search below compares text, so the key is encoded afresh to give it one spelling. A key
    // named twice, or already in the list in that spelling, is added once.
    const std::string canonical = base64Encode(*bytes);
    if (std::ranges::find(fresh.revokedKeys, canonical) == fresh.revokedKeys.end())
      fresh.revokedKeys.push_back(canonical);
  }
  return fresh;
}

Result<std::optional<std::int64_t>> askedRollout(const ToolArguments& args) {
  // An empty value inside a successful result means the option was absent, which callers can tell
  // apart from a given 0.
  if (!args.given("--rollout")) return std::optional<std::int64_t>();
  std::optional<std::int64_t> rollout = numberWithin(args.option("--rollout"), 0, 100);
  if (!rollout) return fail(std::string("--rollout must be a whole number from 0 to 100"));
  return rollout;
}

Result<std::string> provenListText(const std::string& payload, const ReleaseKeys& keys,
                                   std::chrono::system_clock::time_point now) {
  std::vector<KeySignature> signatures;
  for (std::size_t i = 0; i < keys.privateKeys.size(); ++i) {
    // Each signature covers the bytes of payload alone, not the text that later wraps them.
    Result<std::string> signature = ed25519Sign(keys.privateKeys[i], payload);
    if (!signature) return fail(signature.error());
    signatures.push_back({base64Encode(keys.publicKeys[i]), base64Encode(*signature)});
  }
  std::string text = signedListText(payload, signatures);
  // The public keys just used for signing are also the ones trusted here, so a seed paired with
  // the wrong public key would surface now.
  if (Result<ProvenList> proven = proveList(text, keys.publicKeys, {}, now); !proven)
    return fail("the launcher would refuse the list made: " + proven.error().text);
  return text;
}
