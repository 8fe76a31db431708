/*
 * Builds version lists for the tests, signs them with throwaway keys and puts files on the running
 * test server. A manifest starts as JSON text, can be altered, and is then signed over its exact
 * bytes and wrapped as Base64 in an envelope. The serving helpers write into the folder that the
 * server serves and derive further addresses from the one handed out, so they need the server's
 * info file.
 */
#include "support/signed_list.h"

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/sha256.h"
#include "ed25519_signing.h"
#include "platform/http_client.h"
#include "support/temp_folder.h"
#include "support/test_server.h"

// Members are initialised in the order of their declaration, so privateKey must stay declared
// before publicKeyBase64, which is derived from it.
TestPublisher::TestPublisher()
    : privateKey(newEd25519PrivateKey()), publicKeyBase64(base64Encode(*ed25519PublicKey(privateKey))) {}

std::string TestPublisher::sign(const std::string& manifestBytes) const {
  return envelopeText(manifestBytes, *ed25519Sign(privateKey, manifestBytes));
}

std::string sha256Hex(const std::string& bytes) { return sha256Text(bytes); }

std::string manifestText(const std::string& version, const std::string& zip, const std::string& sha256,
                         std::int64_t size, const std::string& product) {
  nlohmann::json m = {
      {"Product", product}, {"Version", version}, {"Zip", zip}, {"Sha256", sha256}, {"Size", size}};
  return m.dump();
}

std::string withMembers(const std::string& manifest, const std::string& members) {
  nlohmann::json m = nlohmann::json::parse(manifest);
  // This has to happen before signing: dump() writes new bytes, and a signature made over the
  // earlier text no longer fits them.
  m.update(nlohmann::json::parse(members));
  return m.dump();
}

std::string signedBy(const std::string& manifestBytes, const TestPublisher* sigBy,
                     const std::vector<const TestPublisher*>& alsoBy) {
  nlohmann::json e = {{"Payload", base64Encode(manifestBytes)}};
  // The signature covers the raw manifest bytes, not their Base64 text in Payload.
  if (sigBy) e["Sig"] = base64Encode(*ed25519Sign(sigBy->privateKey, manifestBytes));
  nlohmann::json sigs = nlohmann::json::array();
  for (const TestPublisher* p : alsoBy)
    sigs.push_back(
        {{"Key", p->publicKeyBase64}, {"Sig", base64Encode(*ed25519Sign(p->privateKey, manifestBytes))}});
  // Without further signers the member is left out altogether instead of being written as an empty
  // array.
  if (!alsoBy.empty()) e["Sigs"] = sigs;
  return e.dump();
}

std::string envelopeText(const std::string& payload, const std::string& signature) {
  nlohmann::json e = {{"Payload", base64Encode(payload)}, {"Sig", base64Encode(signature)}};
  return e.dump();
}

std::string publishOnTestServer(const std::string& name, const std::string& bytes) {
  static std::atomic<int> published{0};
  static const auto run = std::chrono::system_clock::now().time_since_epoch().count();
  // The start time keeps test processes apart and the counter keeps calls within one process
  // apart, so the second call for a.zip gives "<run>-2-a.zip".
  std::string unique = std::to_string(run) + "-" + std::to_string(++published) + "-" + name;
  writeFileText(testServer().root / unique, bytes);
  return testServer().httpsBase() + "/files/" + unique;
}

std::string resumableAddress(const std::string& mode, const std::string& published) {
  return testServer().httpsBase() + "/resumable/" + mode + "/" + published.substr(published.rfind('/') + 1);
}

std::int64_t bytesSentFor(const std::string& address) {
  std::string body;
  const std::string base = testServer().httpsBase();
  // The prefix is checked first because substr cuts by its length: base + "/files/x" is asked for
  // as base + "/sent/files/x".
  if (!address.starts_with(base) || !httpGet(base + "/sent" + address.substr(base.size()),
                                             std::chrono::seconds(30), firstBytesInto(body, 100)))
    return -1;
  return std::stoll(body);
}
