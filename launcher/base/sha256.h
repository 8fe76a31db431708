#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// SHA-256 over data that arrives in pieces, so that a download is hashed while it streams.
class sha256 {
 public:
  sha256();
  sha256(const sha256&) = delete;
  sha256& operator=(const sha256&) = delete;
  ~sha256();

  void add(std::string_view bytes);
  // The digest of everything added; the object is spent afterwards.
  std::array<std::uint8_t, 32> digest();

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// Lower-case hexadecimal of bytes.
std::string hexText(const std::uint8_t* bytes, std::size_t n);
