#pragma once

#include <string_view>

// Whether signature is the Ed25519 signature of message under publicKey: pure Ed25519 (no
// context, no pre-hash), all arguments raw bytes. Beyond the verification equation it refuses
// what the algorithm's strict form refuses: a key that is not 32 bytes or a signature that is not
// 64, an S not below the group order, and encodings of the key or of R that are not canonical
// (y not below the field prime; x zero with its sign bit set) or name no point of the curve. A
// key of small order is refused too: under such a key a signature can be made for any message
// without a private key; and so is a key with a coordinate below 2^192, on which libgcrypt would
// abort the process (no key made from a private key is one but by a chance of about 2^-63).
bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature);
