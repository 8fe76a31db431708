#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// A further signature of the payload, by the key it names; both in standard Base64.
struct KeySignature {
  std::string key;
  std::string sig;
};

// The signed envelope of the version list: the manifest's bytes and their Ed25519 signature,
// both in standard Base64, and any further signatures by named keys (a publisher that changes
// its key signs with both for a while).
struct SignedList {
  std::string payload;
  std::string sig;
  std::vector<KeySignature> sigs;
};

// Where the index of a release's archive lies (see ArchiveIndex), and what proves it.
struct IndexReference {
  std::string url;  // "" when the list names no index
  std::int64_t size = 0;
  std::string sha256;
};

// The offer that the signed payload holds, and how fresh the list is.
struct Manifest {
  std::string product;
  std::string version;
  std::string zip;
  std::string sha256;
  std::int64_t size = 0;                 // below 1: the archive's length is not compared
  std::int64_t serial = 0;               // grows from list to list; 0 for a list without one
  std::string expires;                   // RFC 3339; empty for a list that does not expire
  std::vector<std::string> revokedKeys;  // public keys, standard Base64, never to be trusted again
  std::int64_t rollout = 100;            // the share of PCs, in percent, that a periodic check offers it to
  IndexReference index;
};

// The envelope from the first JSON value of an answer's body; what follows that value is
// ignored, and a value that does not end within the first 1,048,576 bytes is unreadable.
[[nodiscard]] Result<SignedList> readSignedList(std::string_view body);

// The manifest from the decoded payload, which must hold exactly one JSON value.
[[nodiscard]] Result<Manifest> readManifest(std::string_view payload);

// Whether a version names an agent version that can be installed: dotted numbers ("1.4.2"),
// which also make a folder name that every system can hold.
bool installableVersion(std::string_view version);

// Whether a manifest may be acted on: the agent product, an installable version, an archive
// address on HTTPS, a serial not below 0, an expiry that is an RFC 3339 time, revoked keys that
// are public keys (32 bytes in standard Base64), a rollout from 0 to 100, and an index, when it
// names one, on HTTPS with a length and a SHA-256.
bool usableManifest(const Manifest& m);
