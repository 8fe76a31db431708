#include "update/version_list.h"

#include "base/base64.h"
#include "base/civil_time.h"
#include "base/json_record.h"
#include "base/sha256.h"

namespace {

bool isPublicKey(std::string_view text) {
  Result<std::string> key = base64Decode(text);
  // Only the decoded length is tested, not whether the bytes form a valid Ed25519 key.
  return key && key->size() == 32;
}

}  // namespace

[[nodiscard]] Result<SignedList> readSignedList(std::string_view body) {
  SignedList list;
  JsonRows sigs{{"Key", "Sig"}, {}};
  if (Result<void> error =
          decodeFirstJsonRecord(body, {{"Payload", &list.payload}, {"Sig", &list.sig}, {"Sigs", &sigs}});
      !error)
    return fail(error.error());
  // The columns follow the order given to sigs above: the key, then its signature.
  for (const std::vector<std::string>& row : sigs.rows) list.sigs.push_back({row[0], row[1]});
  return list;
}

[[nodiscard]] Result<Manifest> readManifest(std::string_view payload) {
  Manifest m;
  JsonObject index{{{"Url", &m.index.url}, {"Size", &m.index.size}, {"Sha256", &m.index.sha256}}};
  if (Result<void> error = decodeJsonRecord(payload, {{"Product", &m.product},
                                                      {"Version", &m.version},
                                                      {"Zip", &m.zip},
                                                      {"Sha256", &m.sha256},
                                                      {"Size", &m.size},
                                                      {"Serial", &m.serial},
                                                      {"Expires", &m.expires},
                                                      {"RevokedKeys", &m.revokedKeys},
                                                      {"Rollout", &m.rollout},
                                                      {"Index", &index}});
      !error)
    return fail(error.error());
  return m;
}

bool installableVersion(std::string_view version) {
  bool digitBefore = false;
  for (char c : version) {
    // "1.4.2" passes. ".1" and "1..2" fail here, at a dot without a digit before it; "1." and an
    // empty text fail at the final return.
    if (c == '.' && !digitBefore) return false;
    if (c != '.' && (c < '0' || c > '9')) return false;
    digitBefore = c != '.';
  }
  return digitBefore;
}

bool usableManifest(const Manifest& m) {
  if (m.product != "agent-windows" || !installableVersion(m.version)) return false;
  if (!m.zip.starts_with("https://") || m.serial < 0) return false;
  if (m.rollout < 0 || m.rollout > 100) return false;
  const IndexReference& index = m.index;
  if ((!index.url.empty() || index.size != 0 || !index.sha256.empty()) &&
      (!index.url.starts_with("https://") || index.size < 1 || !isSha256Text(index.sha256)))
    return false;
  if (!m.expires.empty() && !readRfc3339(m.expires)) return false;
  for (const std::string& key : m.revokedKeys)
    if (!isPublicKey(key)) return false;
  return true;
}
