/*
 * Builds the JSON texts of a version list. manifestText writes a new payload and renewedPayload
 * edits an existing one; both set the freshness members through setFreshness and become text in
 * dumped. signedListText then wraps the payload with its signatures. ordered_json keeps members in
 * the order they were added.
 */
#include "release_texts.h"

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/json_record.h"
#include "base/text_case.h"

namespace {

[[nodiscard]] Result<std::string> dumped(const nlohmann::ordered_json& json) {
  try {
    // dump throws type_error on a string that is not UTF-8; it is turned into a Result here.
    return json.dump();
  } catch (const nlohmann::json::type_error&) {
    return fail("the product, version and address must be UTF-8 text");
  }
}

// Does not remove an old RevokedKeys when the new list is empty, so renewedPayload erases first.
void setFreshness(nlohmann::ordered_json& json, std::int64_t serial, const std::string& expires,
                  const std::vector<std::string>& revokedKeys) {
  json["Serial"] = serial;
  json["Expires"] = expires;
  if (!revokedKeys.empty()) json["RevokedKeys"] = revokedKeys;
}

}  // namespace

[[nodiscard]] Result<std::string> manifestText(const Manifest& m) {
  nlohmann::ordered_json json = {
      {"Product", m.product}, {"Version", m.version}, {"Zip", m.zip}, {"Sha256", m.sha256}, {"Size", m.size}};
  if (!m.index.url.empty())
    json["Index"] = {{"Url", m.index.url}, {"Size", m.index.size}, {"Sha256", m.index.sha256}};
  setFreshness(json, m.serial, m.expires, m.revokedKeys);
  if (m.rollout < 100) json["Rollout"] = m.rollout;
  return dumped(json);
}

[[nodiscard]] Result<std::string> renewedPayload(std::string_view payload, std::int64_t serial,
                                                 const std::string& expires,
                                                 const std::vector<std::string>& revokedKeys,
                                                 std::optional<std::int64_t> rollout) {
  // With exceptions off, broken JSON gives a discarded value, which is_object also turns away.
  nlohmann::ordered_json json = nlohmann::ordered_json::parse(payload, nullptr, false);
  if (!json.is_object()) return fail("the list's manifest is not a JSON object");
  for (auto it = json.begin(); it != json.end();) {
    const bool renewed = equalFold(it.key(), "Serial") || equalFold(it.key(), "Expires") ||
                         equalFold(it.key(), "RevokedKeys") || (rollout && equalFold(it.key(), "Rollout"));
    // erase gives the next element, so only kept members are stepped over. A member spelled
    // "serial" goes too; otherwise it would stand beside the new "Serial".
    it = renewed ? json.erase(it) : std::next(it);
  }
  setFreshness(json, serial, expires, revokedKeys);
  // Written even at 100, unlike in manifestText.
  if (rollout) json["Rollout"] = *rollout;
  return dumped(json);
}

// Needs at least one signature, because front() is read unconditionally. With two, Sig repeats the
// first and Sigs holds both.
std::string signedListText(std::string_view payload, const std::vector<KeySignature>& signatures) {
  nlohmann::ordered_json json = {{"Payload", base64Encode(payload)}, {"Sig", signatures.front().sig}};
  if (signatures.size() > 1) {
    nlohmann::ordered_json sigs = nlohmann::ordered_json::array();
    for (const KeySignature& s : signatures) sigs.push_back({{"Key", s.key}, {"Sig", s.sig}});
    json["Sigs"] = sigs;
  }
  std::string text = json.dump();
  text.push_back('\n');
  return text;
}
