// Checks Ed25519 verification against references. The first byte of the input chooses how the
// rest is read:
// - bit 0 clear: the key, the signature and the message straight from the input, the key and the
//   signature a byte short or long when bits 1-2 or 3-4 say so;
// - bit 0 set: a genuine signature, made with one of the fixed test keys (bits 1-2), of the rest
//   of the input as the message, with up to three bits flipped in key, signature or message, as the
//   next byte and the three-byte flips after it say.
// Under a key whose private key is known, the verification must give exactly what the equation
// gives when solved with the private scalar a: S below the group order L and R the encoding of
// [S - k·a mod L]B, k = SHA-512(R, key, message) mod L. Under any other key it may only accept
// what libgcrypt's own check, without the launcher's stricter rules, accepts too.
#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/ed25519.h"
#include "base/gcrypt_library.h"
#include "ed25519_signing.h"
#include "fuzz_check.h"

namespace {

struct KnownKey {
  std::string privateKey;
  std::string publicKey;
  GcryptMpi scalar;  // a, from the private key as RFC 8032 derives it
};

struct GcryptContextRelease {
  void operator()(gcry_ctx_t context) const { gcry_ctx_release(context); }
};
struct GcryptPointRelease {
  void operator()(gcry_mpi_point_t point) const { gcry_mpi_point_release(point); }
};
using GcryptContext = std::unique_ptr<gcry_context, GcryptContextRelease>;
using GcryptPoint = std::unique_ptr<gcry_mpi_point, GcryptPointRelease>;

using Digest = std::array<std::uint8_t, 64>;

Digest sha512(std::string_view bytes) {
  Digest d;
  gcry_md_hash_buffer(GCRY_MD_SHA512, d.data(), bytes.data(), bytes.size());
  return d;
}

// A number from little-endian bytes, as Ed25519 encodes its scalars.
GcryptMpi littleEndianNumber(const std::uint8_t* bytes, std::size_t n) {
  std::string bigEndian(bytes, bytes + n);
  std::reverse(bigEndian.begin(), bigEndian.end());
  gcry_mpi_t number = nullptr;
  gcry_mpi_scan(&number, GCRYMPI_FMT_USG, bigEndian.data(), bigEndian.size(), nullptr);
  return GcryptMpi(number);
}

GcryptMpi newNumber() { return GcryptMpi(gcry_mpi_new(0)); }

const GcryptMpi& groupOrder() {
  static const GcryptMpi order = [] {
    gcry_mpi_t number = nullptr;
    gcry_mpi_scan(&number, GCRYMPI_FMT_HEX,
                  "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed", 0, nullptr);
    return GcryptMpi(number);
  }();
  return order;
}

GcryptMpi privateScalar(std::string_view privateKey) {
  Digest h = sha512(privateKey);
  h[0] &= 248;
  h[31] &= 127;
  h[31] |= 64;
  return littleEndianNumber(h.data(), 32);
}

// The 32-byte encoding of [t]B: y little-endian, the sign of x in the top bit.
std::string baseMultipleEncoding(const GcryptMpi& t) {
  gcry_ctx_t made = nullptr;
  gcry_mpi_ec_new(&made, nullptr, "Ed25519");
  GcryptContext context(made);
  GcryptPoint base(gcry_mpi_ec_get_point("g", context.get(), 1));
  GcryptPoint point(gcry_mpi_point_new(0));
  gcry_mpi_ec_mul(point.get(), t.get(), base.get(), context.get());
  GcryptMpi x = newNumber(), y = newNumber();
  require(gcry_mpi_ec_get_affine(x.get(), y.get(), point.get(), context.get()) == 0,
          "[t]B has affine coordinates");
  std::array<std::uint8_t, 32> bigEndian{};
  std::size_t n = 0;
  gcry_mpi_print(GCRYMPI_FMT_USG, bigEndian.data(), bigEndian.size(), &n, y.get());
  std::string encoding(32, '\0');
  for (std::size_t i = 0; i < n; ++i) encoding[i] = static_cast<char>(bigEndian[n - 1 - i]);
  if (gcry_mpi_test_bit(x.get(), 0)) encoding[31] = static_cast<char>(encoding[31] | 0x80);
  return encoding;
}

// The verification equation solved with the private scalar, with S below L as the strict form asks.
bool equationHolds(const KnownKey& key, std::string_view message, std::string_view signature) {
  if (signature.size() != 64) return false;
  const auto* r = reinterpret_cast<const std::uint8_t*>(signature.data());
  GcryptMpi s = littleEndianNumber(r + 32, 32);
  if (gcry_mpi_cmp(s.get(), groupOrder().get()) >= 0) return false;
  Digest h = sha512(std::string(signature.substr(0, 32)) + key.publicKey + std::string(message));
  GcryptMpi k = littleEndianNumber(h.data(), h.size());
  GcryptMpi t = newNumber();
  gcry_mpi_mulm(t.get(), k.get(), key.scalar.get(), groupOrder().get());
  gcry_mpi_subm(t.get(), s.get(), t.get(), groupOrder().get());
  return baseMultipleEncoding(t) == signature.substr(0, 32);
}

std::string seed(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// The private keys of RFC 8032's first three examples.
const std::array<KnownKey, 3>& knownKeys() {
  static const std::array<KnownKey, 3> keys = [] {
    initialiseGcrypt();
    const std::string seeds[] = {
        seed({0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a,
              0xf4, 0x92, 0xec, 0x2c, 0xc4, 0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32,
              0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60}),
        seed({0x4c, 0xcd, 0x08, 0x9b, 0x28, 0xff, 0x96, 0xda, 0x9d, 0xb6, 0xc3,
              0x46, 0xec, 0x11, 0x4e, 0x0f, 0x5b, 0x8a, 0x31, 0x9f, 0x35, 0xab,
              0xa6, 0x24, 0xda, 0x8c, 0xf6, 0xed, 0x4f, 0xb8, 0xa6, 0xfb}),
        seed({0xc5, 0xaa, 0x8d, 0xf4, 0x3f, 0x9f, 0x83, 0x7b, 0xed, 0xb7, 0x44,
              0x2f, 0x31, 0xdc, 0xb7, 0xb1, 0x66, 0xd3, 0x85, 0x35, 0x07, 0x6f,
              0x09, 0x4b, 0x85, 0xce, 0x3a, 0x2e, 0x0b, 0x44, 0x58, 0xf7}),
    };
    std::array<KnownKey, 3> made;
    for (std::size_t i = 0; i < made.size(); ++i)
      made[i] = {seeds[i], *ed25519PublicKey(seeds[i]), privateScalar(seeds[i])};
    return made;
  }();
  return keys;
}

const KnownKey* knownKeyOf(std::string_view publicKey) {
  for (const KnownKey& k : knownKeys())
    if (k.publicKey == publicKey) return &k;
  return nullptr;
}

// libgcrypt's verification alone, as the launcher calls it after its own checks of the encodings.
bool libgcryptVerifies(std::string_view key, std::string_view message, std::string_view signature) {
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
  if (gcry_sexp_build(&built, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                      signature.data() + 32) != 0)
    return false;
  GcryptSexp signatureSexp(built);
  return gcry_pk_verify(signatureSexp.get(), dataSexp.get(), keySexp.get()) == 0;
}

std::size_t lengthChoice(unsigned bits, std::size_t length) {
  return bits == 2 ? length - 1 : bits == 3 ? length + 1 : length;
}

void check(std::string_view key, std::string_view message, std::string_view signature) {
  bool accepted = ed25519Verify(key, message, signature);
  if (const KnownKey* known = knownKeyOf(key)) {
    require(accepted == equationHolds(*known, message, signature),
            "under a known key exactly what the equation with the private scalar takes is accepted");
  } else if (accepted) {
    require(key.size() == 32 && signature.size() == 64 && libgcryptVerifies(key, message, signature),
            "under another key only what libgcrypt accepts is accepted");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(bytes), size);
  if (input.empty()) return 0;
  const unsigned mode = static_cast<std::uint8_t>(input[0]);
  input.remove_prefix(1);
  if ((mode & 1) == 0) {
    std::string_view key = input.substr(0, lengthChoice((mode >> 1) & 3, 32));
    input.remove_prefix(key.size());
    std::string_view signature = input.substr(0, lengthChoice((mode >> 3) & 3, 64));
    input.remove_prefix(signature.size());
    check(key, input, signature);
    return 0;
  }

  const KnownKey& signer = knownKeys()[((mode >> 1) & 3) % knownKeys().size()];
  std::size_t flips = 0;
  if (!input.empty()) {
    flips = static_cast<std::uint8_t>(input[0]) % 4;
    input.remove_prefix(1);
  }
  std::string flipSpecs(input.substr(0, 3 * flips));
  flips = flipSpecs.size() / 3;
  std::string message(input.substr(flipSpecs.size()));
  // Key, signature and message end to end, so that a flip lands anywhere in them.
  std::string all = signer.publicKey + *ed25519Sign(signer.privateKey, message) + message;
  for (std::size_t i = 0; i < flips; ++i) {
    auto spec = [&](std::size_t k) { return static_cast<std::uint8_t>(flipSpecs[3 * i + k]); };
    std::size_t position = (spec(0) | spec(1) << 8) % all.size();
    all[position] = static_cast<char>(all[position] ^ (1 << (spec(2) & 7)));
  }
  std::string_view flipped(all);
  check(flipped.substr(0, 32), flipped.substr(96), flipped.substr(32, 64));
  return 0;
}
