#include "release_texts.h"

#include <nlohmann/json.hpp>

#include "base/base64.h"

[[nodiscard]] Result<std::string> manifestText(const Manifest& m) {
  nlohmann::ordered_json json = {
      {"Product", m.product}, {"Version", m.version}, {"Zip", m.zip}, {"Sha256", m.sha256}, {"Size", m.size}};
  try {
    return json.dump();
  } catch (const nlohmann::json::type_error&) {
    return fail("the product, version and address must be UTF-8 text");
  }
}

std::string signedListText(std::string_view payload, std::string_view signature) {
  nlohmann::ordered_json json = {{"Payload", base64Encode(payload)}, {"Sig", base64Encode(signature)}};
  std::string text = json.dump();
  text.push_back('\n');
  return text;
}
