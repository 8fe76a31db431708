#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// SHA-256 over data that arrives in pieces, so that a download is hashed while it streams.
class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();

  void add(std::string_view bytes);
  // The digest of everything added; the object is spent afterwards.
  std::array<std::uint8_t, 32> digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Lower-case hexadecimal of bytes.
std::string hexText(const std::uint8_t* bytes, std::size_t n);

// The SHA-256 of bytes in lower-case hexadecimal, as a list names a file's.
std::string sha256Text(std::string_view bytes);

// Whether text has the shape of such a digest: 64 hexadecimal digits, either case.
bool isSha256Text(std::string_view text);
