#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

// Ed25519 signing for the publisher's tool; the launcher itself only verifies. A private key is
// its 32-byte seed, as RFC 8032 defines it; keys and signatures are raw bytes.

// A new private key from libgcrypt's strongest random source.
std::string newEd25519PrivateKey();

// The 32-byte public key of a private key.
[[nodiscard]] Result<std::string> ed25519PublicKey(std::string_view privateKey);

// The 64-byte pure Ed25519 signature (R then S) of message.
[[nodiscard]] Result<std::string> ed25519Sign(std::string_view privateKey, std::string_view message);
