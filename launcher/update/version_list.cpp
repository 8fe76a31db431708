#include "update/version_list.h"

#include "base/json_record.h"

[[nodiscard]] Result<SignedList> readSignedList(std::string_view body) {
  SignedList list;
  if (Result<void> error = decodeFirstJsonRecord(body, {{"Payload", &list.payload}, {"Sig", &list.sig}}); !error)
    return fail(error.error());
  return list;
}

[[nodiscard]] Result<Manifest> readManifest(std::string_view payload) {
  Manifest m;
  if (Result<void> error = decodeJsonRecord(payload, {{"Product", &m.product},
                                                {"Version", &m.version},
                                                {"Zip", &m.zip},
                                                {"Sha256", &m.sha256},
                                                {"Size", &m.size}}); !error)
    return fail(error.error());
  return m;
}

bool usableManifest(const Manifest& m) {
  if (m.product != "agent-windows") return false;
  if (m.version.empty() || m.version == "." || m.version == "..") return false;
  if (m.version.find_first_of("/\\") != std::string::npos) return false;
  return m.zip.starts_with("https://");
}
