#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

// The signed envelope of the version list: the manifest's bytes and their Ed25519 signature,
// both in standard Base64.
struct SignedList {
  std::string payload;
  std::string sig;
};

// The offer that the signed payload holds.
struct Manifest {
  std::string product;
  std::string version;
  std::string zip;
  std::string sha256;
  std::int64_t size = 0;  // below 1: the archive's length is not compared
};

// The envelope from the first JSON value of an answer's body; what follows that value is
// ignored, and a value that does not end within the first 1,048,576 bytes is unreadable.
[[nodiscard]] Result<SignedList> readSignedList(std::string_view body);

// The manifest from the decoded payload, which must hold exactly one JSON value.
[[nodiscard]] Result<Manifest> readManifest(std::string_view payload);

// Whether a manifest may be acted on: the agent product, a version that names one folder, and an
// archive address on HTTPS.
bool usableManifest(const Manifest& m);
