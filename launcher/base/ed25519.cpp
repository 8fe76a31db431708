#include "base/ed25519.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include "base/gcrypt_library.h"

namespace {

using Encoding = std::array<std::uint8_t, 32>;

// The group order L, little-endian as S is encoded.
constexpr Encoding groupOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                 0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                 0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// The y coordinates of the points of order 1, 2, 4 and 8 (1, p-1, 0 and the two of order 8),
// little-endian; each stands for the points of either sign.
constexpr std::array<Encoding, 5> smallOrderYs = {{
    {1},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
     0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
     0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
}};

Encoding bytesOf(std::string_view text) {
  Encoding out{};
  std::copy_n(text.begin(), out.size(), out.begin());
  return out;
}

// Whether S, little-endian, is below L: compared from its most significant byte down.
bool belowGroupOrder(const Encoding& s) {
  return std::lexicographical_compare(s.rbegin(), s.rend(), groupOrder.rbegin(), groupOrder.rend());
}

bool smallOrder(Encoding point) {
  point[31] &= 0x7F;
  return std::find(smallOrderYs.begin(), smallOrderYs.end(), point) != smallOrderYs.end();
}

GcryptMpi hexNumber(const char* hex) {
  gcry_mpi_t n = nullptr;
  gcry_mpi_scan(&n, GCRYMPI_FMT_HEX, hex, 0, nullptr);
  return GcryptMpi(n);
}

GcryptMpi newNumber() { return GcryptMpi(gcry_mpi_new(0)); }

// Whether the encoding is the canonical one of a curve point: y below p, and an x that exists
// for it, which must not be zero when the sign bit asks for an odd x.
bool canonicalPoint(const Encoding& point) {
  static const GcryptMpi p = hexNumber("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed");
  static const GcryptMpi d = hexNumber("52036cee2b6ffe738cc740797779e89800700a4d4141d8ab75eb4dca135978a3");
  static const GcryptMpi halfOfPMinusOne =
      hexNumber("3ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff6");
  static const GcryptMpi one = GcryptMpi(gcry_mpi_set_ui(nullptr, 1));

  Encoding bigEndian{};
  std::reverse_copy(point.begin(), point.end(), bigEndian.begin());
  bool sign = (bigEndian[0] & 0x80) != 0;
  bigEndian[0] &= 0x7F;
  gcry_mpi_t scanned = nullptr;
  if (gcry_mpi_scan(&scanned, GCRYMPI_FMT_USG, bigEndian.data(), bigEndian.size(), nullptr) != 0)
    return false;
  GcryptMpi y(scanned);
  if (gcry_mpi_cmp(y.get(), p.get()) >= 0) return false;

  // x² = (y² - 1) / (d·y² + 1); the denominator is never zero, as -1/d is not a square.
  GcryptMpi ySquared = newNumber(), u = newNumber(), v = newNumber(), xSquared = newNumber();
  gcry_mpi_mulm(ySquared.get(), y.get(), y.get(), p.get());
  gcry_mpi_subm(u.get(), ySquared.get(), one.get(), p.get());
  gcry_mpi_mulm(v.get(), d.get(), ySquared.get(), p.get());
  gcry_mpi_addm(v.get(), v.get(), one.get(), p.get());
  gcry_mpi_invm(v.get(), v.get(), p.get());
  gcry_mpi_mulm(xSquared.get(), u.get(), v.get(), p.get());
  if (gcry_mpi_cmp_ui(xSquared.get(), 0) == 0) return !sign;

  // Euler's criterion: a non-zero x² has a root when its (p-1)/2-th power is 1.
  GcryptMpi power = newNumber();
  gcry_mpi_powm(power.get(), xSquared.get(), halfOfPMinusOne.get(), p.get());
  return gcry_mpi_cmp_ui(power.get(), 1) == 0;
}

bool libraryVerifies(const Encoding& key, std::string_view message, const Encoding& r, const Encoding& s) {
  // The library takes lengths as int; no message the launcher verifies comes near that.
  if (message.size() > INT_MAX) return false;
  gcry_sexp_t built = nullptr;
  if (gcry_sexp_build(&built, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      static_cast<int>(key.size()), key.data()) != 0)
    return false;
  GcryptSexp keySexp(built);
  if (gcry_sexp_build(&built, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data()) != 0)
    return false;
  GcryptSexp dataSexp(built);
  if (gcry_sexp_build(&built, nullptr, "(sig-val (eddsa (r %b) (s %b)))", static_cast<int>(r.size()),
                      r.data(), static_cast<int>(s.size()), s.data()) != 0)
    return false;
  GcryptSexp signatureSexp(built);
  return gcry_pk_verify(signatureSexp.get(), dataSexp.get(), keySexp.get()) == 0;
}

}  // namespace

bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature) {
  if (publicKey.size() != 32 || signature.size() != 64) return false;
  initialiseGcrypt();
  Encoding key = bytesOf(publicKey);
  Encoding r = bytesOf(signature.substr(0, 32));
  Encoding s = bytesOf(signature.substr(32));
  // The key's checks also keep libgcrypt 1.10 from aborting the process, as it does on keys
  // such as the neutral point.
  if (!belowGroupOrder(s) || !canonicalPoint(key) || smallOrder(key) || !canonicalPoint(r)) return false;
  return libraryVerifies(key, message, r, s);
}
