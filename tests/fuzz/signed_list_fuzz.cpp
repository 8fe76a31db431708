// Feeds arbitrary bytes to the version list's reading as the body of an answer: the envelope, the
// Base64 of its payload and signature, and the manifest in the payload. Every error is a value
// with a text; Base64 that decodes gives the same bytes again once encoded and decoded, and the
// Base64 of any bytes, the input's own, decodes to them. The whole proof of a list under a key
// that signed nothing of it fails with one of its texts, and every further signature is read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "fuzz_check.h"
#include "update/list_proof.h"
#include "update/version_list.h"

namespace {

Result<std::string> decodeBase64(std::string_view text) {
  Result<std::string> bytes = base64Decode(text);
  if (!bytes) {
    require(!bytes.error().text.empty(), "a Base64 error has a text");
    return bytes;
  }
  Result<std::string> again = base64Decode(base64Encode(*bytes));
  require(again && *again == *bytes, "encoding decoded Base64 gives the same bytes again");
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(bytes), size);
  Result<std::string> again = base64Decode(base64Encode(body));
  require(again && *again == body, "the Base64 of any bytes decodes to them");

  const Result<ProvenList> proven =
      proveList(body, {std::string(32, '\x11')}, ListTrust{.serial = 5}, std::chrono::system_clock::now());
  require(!proven && !proven.error().text.empty(),
          "a list that no trusted key signed is refused with a text");

  Result<SignedList> list = readSignedList(body);
  if (!list) {
    require(!list.error().text.empty(), "an unreadable version list has an error text");
    return 0;
  }
  (void)decodeBase64(list->sig);
  for (const KeySignature& further : list->sigs) {
    (void)decodeBase64(further.key);
    (void)decodeBase64(further.sig);
  }
  Result<std::string> payload = decodeBase64(list->payload);
  if (!payload) return 0;
  Result<Manifest> manifest = readManifest(*payload);
  if (!manifest) {
    require(!manifest.error().text.empty(), "an unreadable manifest has an error text");
    return 0;
  }
  (void)usableManifest(*manifest);
  return 0;
}
