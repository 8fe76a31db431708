/*
 * Decides whether a downloaded version list may be believed, and by which key. proveList decodes
 * the payload, collects the trusted keys that signed it, drops revoked ones, and only then parses
 * the payload and checks its age. Trusted keys are handled as raw bytes, while proving and revoked
 * keys are compared as base64 text, so both sides of such a comparison must come from
 * base64Encode.
 */
#include "update/list_proof.h"

#include <algorithm>

#include "base/base64.h"
#include "base/civil_time.h"
#include "base/ed25519.h"
#include "base/text_case.h"
#include "base/text_format.h"

namespace {

constexpr std::string_view kBadSignature = "Signatur der Versionsliste ungültig";

bool contains(const std::vector<std::string>& keys, const std::string& key) {
  return std::ranges::find(keys, key) != keys.end();
}

// The keys that a list revokes, each in the one form that the record compares.
std::vector<std::string> canonicalKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> canonical;
  for (const std::string& key : keys) {
    // A revoked key that doesn't decode is left out and doesn't make the list fail.
    if (Result<std::string> bytes = base64Decode(key)) canonical.push_back(base64Encode(*bytes));
  }
  return canonical;
}

[[nodiscard]] Result<void> checkFreshness(const Manifest& offer, const ListTrust& known,
                                          std::chrono::system_clock::time_point now) {
  // An equal serial passes, so the same list can be read again: with 7 known, 7 is accepted and 6
  // refused.
  if (offer.serial < known.serial)
    return fail(formatText("Versionsliste veraltet (Serial %d, bekannt %d)", offer.serial, known.serial));
  if (offer.expires.empty()) return {};
  const std::chrono::sys_seconds expiry = *readRfc3339(offer.expires);
  // The expiry instant itself already counts as expired.
  if (now >= expiry) return fail("Versionsliste abgelaufen seit " + rfc3339Utc(utcTime(expiry)));
  return {};
}

}  // namespace

std::vector<std::string> provingKeys(const SignedList& list, const std::string& payload,
                                     const std::vector<std::string>& trusted) {
  Result<std::string> sig = base64Decode(list.sig);
  std::vector<std::string> proving;
  for (const std::string& key : trusted) {
    // The main signature names no key, so it is tried with every trusted one. If it doesn't
    // decode, the further signatures can still prove the list.
    bool proves = sig && ed25519Verify(key, payload, *sig);
    for (const KeySignature& further : list.sigs) {
      if (proves) break;
      Result<std::string> named = base64Decode(further.key);
      Result<std::string> signature = base64Decode(further.sig);
      // A further signature counts only for the key it names, which spares verifying it against
      // the others.
      proves = named && *named == key && signature && ed25519Verify(key, payload, *signature);
    }
    if (proves) proving.push_back(base64Encode(key));
  }
  return proving;
}

Result<std::vector<std::string>> trustedKeys(std::string_view setting) {
  std::vector<std::string> keys;
  // The <= gives the piece after a trailing comma its own pass, where its length refuses the whole
  // setting. For "A,B" start runs 0, 2, 4 and the loop ends, as the last piece sets comma to the
  // size.
  for (std::size_t start = 0; start <= setting.size();) {
    const std::size_t comma = std::min(setting.find(',', start), setting.size());
    Result<std::string> key = base64Decode(trimmed(setting.substr(start, comma - start)));
    if (!key || key->size() != 32) return fail("kein Update-Schlüssel");
    keys.push_back(*key);
    start = comma + 1;
  }
  return keys;
}

Result<ProvenList> proveList(std::string_view body, const std::vector<std::string>& trusted,
                             const ListTrust& known, std::chrono::system_clock::time_point now) {
  Result<SignedList> list = readSignedList(body);
  if (!list) return fail(list.error());
  Result<std::string> payload = base64Decode(list->payload);
  if (!payload) return fail(std::string(kBadSignature));
  std::vector<std::string> proving = provingKeys(*list, *payload, trusted);
  std::erase_if(proving, [&](const std::string& key) { return contains(known.revokedKeys, key); });
  if (proving.empty()) return fail(std::string(kBadSignature));
  Result<Manifest> offer = readManifest(*payload);
  if (!offer || !usableManifest(*offer)) return fail("Versionsliste unbrauchbar");
  // Must precede the check below, which compares text: a key written in another base64 form would
  // otherwise not match. The returned manifest carries this form too.
  offer->revokedKeys = canonicalKeys(offer->revokedKeys);
  // A list signed only by keys that it revokes itself proves nothing.
  std::erase_if(proving, [&](const std::string& key) { return contains(offer->revokedKeys, key); });
  if (proving.empty()) return fail(std::string(kBadSignature));
  if (Result<void> fresh = checkFreshness(*offer, known, now); !fresh) return fail(fresh.error());
  // The proving keys keep the order of trusted, so this is the earliest trusted key that signed
  // and isn't revoked.
  return ProvenList{*offer, proving.front()};
}
