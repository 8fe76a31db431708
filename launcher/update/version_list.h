#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

// The signed envelope of the version list: the manifest's bytes and their Ed25519 signature,
// both in standard Base64.
struct signedList {
  std::string Payload;
  std::string Sig;
};

// The offer that the signed payload holds.
struct manifest {
  std::string Product;
  std::string Version;
  std::string Zip;
  std::string Sha256;
  std::int64_t Size = 0;  // below 1: the archive's length is not compared
};

// The envelope from the first JSON value of an answer's body; what follows that value is
// ignored, and a value that does not end within the first 1,048,576 bytes is unreadable.
Result<signedList> readSignedList(std::string_view body);

// The manifest from the decoded payload, which must hold exactly one JSON value.
Result<manifest> readManifest(std::string_view payload);

// Whether a manifest may be acted on: the agent product, a version that names one folder, and an
// archive address on HTTPS.
bool usableManifest(const manifest& m);
