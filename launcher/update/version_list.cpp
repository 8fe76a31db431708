#include "update/version_list.h"

#include "base/json_record.h"

Result<signedList> readSignedList(std::string_view body) {
  signedList list;
  if (Status error = decodeFirstJsonRecord(body, {{"Payload", &list.Payload}, {"Sig", &list.Sig}}))
    return fail(*error);
  return list;
}

Result<manifest> readManifest(std::string_view payload) {
  manifest m;
  if (Status error = decodeJsonRecord(payload, {{"Product", &m.Product},
                                                {"Version", &m.Version},
                                                {"Zip", &m.Zip},
                                                {"Sha256", &m.Sha256},
                                                {"Size", &m.Size}}))
    return fail(*error);
  return m;
}

bool usableManifest(const manifest& m) {
  if (m.Product != "agent-windows") return false;
  if (m.Version.empty() || m.Version == "." || m.Version == "..") return false;
  if (m.Version.find_first_of("/\\") != std::string::npos) return false;
  return m.Zip.starts_with("https://");
}
