#include "base/ed25519.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <optional>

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

// The affine coordinates of a curve point.
struct Point {
  GcryptMpi x;
  GcryptMpi y;
};

// The point that an encoding names, provided the encoding is the canonical one: y below p, and
// an x that exists for it, which must not be zero when the sign bit asks for an odd x.
std::optional<Point> decodedPoint(const Encoding& encoding) {
  static const GcryptMpi p = hexNumber("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed");
  static const GcryptMpi d = hexNumber("52036cee2b6ffe738cc740797779e89800700a4d4141d8ab75eb4dca135978a3");
  static const GcryptMpi rootExponent =  // (p + 3) / 8
      hexNumber("0ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffe");
  static const GcryptMpi rootOfMinusOne =
      hexNumber("2b8324804fc1df0b2b4d00993dfbd7a72f431806ad2fe478c4ee1b274a0ea0b0");
  static const GcryptMpi one = GcryptMpi(gcry_mpi_set_ui(nullptr, 1));

  Encoding bigEndian{};
  std::reverse_copy(encoding.begin(), encoding.end(), bigEndian.begin());
  bool sign = (bigEndian[0] & 0x80) != 0;
  bigEndian[0] &= 0x7F;
  gcry_mpi_t scanned = nullptr;
  if (gcry_mpi_scan(&scanned, GCRYMPI_FMT_USG, bigEndian.data(), bigEndian.size(), nullptr) != 0)
    return std::nullopt;
  GcryptMpi y(scanned);
  if (gcry_mpi_cmp(y.get(), p.get()) >= 0) return std::nullopt;

  // x² = (y² - 1) / (d·y² + 1); the denominator is never zero, as -1/d is not a square.
  GcryptMpi ySquared = newNumber(), u = newNumber(), v = newNumber(), xSquared = newNumber();
  gcry_mpi_mulm(ySquared.get(), y.get(), y.get(), p.get());
  gcry_mpi_subm(u.get(), ySquared.get(), one.get(), p.get());
  gcry_mpi_mulm(v.get(), d.get(), ySquared.get(), p.get());
  gcry_mpi_addm(v.get(), v.get(), one.get(), p.get());
  gcry_mpi_invm(v.get(), v.get(), p.get());
  gcry_mpi_mulm(xSquared.get(), u.get(), v.get(), p.get());

  // As p = 5 mod 8, a root of x² is its (p+3)/8-th power or that times a root of -1, if any.
  GcryptMpi x = newNumber(), check = newNumber();
  gcry_mpi_powm(x.get(), xSquared.get(), rootExponent.get(), p.get());
  gcry_mpi_mulm(check.get(), x.get(), x.get(), p.get());
  if (gcry_mpi_cmp(check.get(), xSquared.get()) != 0) {
    gcry_mpi_mulm(x.get(), x.get(), rootOfMinusOne.get(), p.get());
    gcry_mpi_mulm(check.get(), x.get(), x.get(), p.get());
    if (gcry_mpi_cmp(check.get(), xSquared.get()) != 0) return std::nullopt;
  }
  if (gcry_mpi_cmp_ui(x.get(), 0) == 0) {
    if (sign) return std::nullopt;
  } else if (gcry_mpi_test_bit(x.get(), 0) != sign) {
    gcry_mpi_sub(x.get(), p.get(), x.get());
  }
  return Point{std::move(x), std::move(y)};
}

// Whether libgcrypt 1.10 can verify under a key at this point: with a coordinate below 2^192,
// which takes fewer than four of its 64-bit limbs, it aborts the process in its arithmetic. No
// key made from a private key comes there but by a chance of about 2^-63.
bool libraryTakesKey(const Point& key) {
  return gcry_mpi_get_nbits(key.x.get()) > 192 && gcry_mpi_get_nbits(key.y.get()) > 192;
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
  // with a small coordinate, such as the neutral point.
  if (!belowGroupOrder(s) || smallOrder(key) || !decodedPoint(r)) return false;
  std::optional<Point> keyPoint = decodedPoint(key);
  if (!keyPoint || !libraryTakesKey(*keyPoint)) return false;
  return libraryVerifies(key, message, r, s);
}
