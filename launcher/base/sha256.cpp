/*
 * Wraps a libgcrypt digest handle that the constructor opens, add feeds and the destructor closes;
 * sha256Text runs that whole sequence for a single text and renders the result with hexText.
 */
#include "base/sha256.h"

#include <algorithm>
#include <cstring>

#include "base/gcrypt_library.h"
#include "base/text_case.h"

struct Sha256::State {
  gcry_md_hd_t hd = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // The library has to be initialised before a handle is opened.
  initialiseGcrypt();
  gcry_md_open(&state_->hd, GCRY_MD_SHA256, 0);
}

Sha256::~Sha256() {
  if (state_->hd != nullptr) gcry_md_close(state_->hd);
}

void Sha256::add(std::string_view bytes) { gcry_md_write(state_->hd, bytes.data(), bytes.size()); }

std::array<std::uint8_t, 32> Sha256::digest() {
  std::array<std::uint8_t, 32> out{};
  // Reading finalises the hash, and the bytes belong to the handle, so they are copied out before
  // it can be closed.
  std::memcpy(out.data(), gcry_md_read(state_->hd, GCRY_MD_SHA256), out.size());
  return out;
}

std::string hexText(const std::uint8_t* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0xF];
  }
  return out;
}

std::string sha256Text(std::string_view bytes) {
  Sha256 hash;
  hash.add(bytes);
  const std::array<std::uint8_t, 32> digest = hash.digest();
  return hexText(digest.data(), digest.size());
}

bool isSha256Text(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) { return hexValue(c) >= 0; });
}
