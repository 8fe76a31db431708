/*
 * Makes Ed25519 keys and signatures with libgcrypt, converting between raw bytes and its
 * S-expressions. Deriving a public key and signing both start from privateKeySexp, which checks
 * the seed's length and initialises the library. Objects libgcrypt returns are put into owning
 * wrappers, so early error returns free them.
 */
#include "ed25519_signing.h"

#include <climits>

#include "base/gcrypt_library.h"

namespace {

[[nodiscard]] Result<GcryptSexp> privateKeySexp(std::string_view privateKey) {
  if (privateKey.size() != 32) return fail("an Ed25519 private key has 32 bytes");
  initialiseGcrypt();
  gcry_sexp_t built = nullptr;
  // Each %b takes an int length and then a pointer, hence the cast.
  if (gcry_error_t e =
          gcry_sexp_build(&built, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))",
                          static_cast<int>(privateKey.size()), privateKey.data()))
    return fail(std::string("libgcrypt: ") + gcry_strerror(e));
  return GcryptSexp(built);
}

// The bytes of the value of the element called name in sexp.
std::string elementBytes(gcry_sexp_t sexp, const char* name) {
  // Item 0 of the element is its name and item 1 the value. The data pointer refers into element,
  // so the bytes are copied before it is released.
  GcryptSexp element(gcry_sexp_find_token(sexp, name, 0));
  if (!element) return {};
  std::size_t n = 0;
  const char* data = gcry_sexp_nth_data(element.get(), 1, &n);
  return data == nullptr ? std::string() : std::string(data, n);
}

}  // namespace

std::string newEd25519PrivateKey() {
  // The library must be initialised before random bytes are drawn, and no other call here has done
  // it yet.
  initialiseGcrypt();
  std::string key(32, '\0');
  gcry_randomize(key.data(), key.size(), GCRY_VERY_STRONG_RANDOM);
  return key;
}

[[nodiscard]] Result<std::string> ed25519PublicKey(std::string_view privateKey) {
  Result<GcryptSexp> key = privateKeySexp(privateKey);
  if (!key) return fail(key.error());
  gcry_ctx_t context = nullptr;
  if (gcry_error_t e = gcry_mpi_ec_new(&context, key->get(), nullptr))
    return fail(std::string("libgcrypt: ") + gcry_strerror(e));
  // The context computes Q from the seed on request, in the 32-byte encoding.
  GcryptMpi q(gcry_mpi_ec_get_mpi("q@eddsa", context, 1));
  // The last argument above asked for a copy, so q stays valid once the context is released.
  gcry_ctx_release(context);
  unsigned int bits = 0;
  const void* bytes = q ? gcry_mpi_get_opaque(q.get(), &bits) : nullptr;
  // The opaque length is counted in bits: 32 bytes are 256.
  if (bytes == nullptr || bits != 256) return fail("libgcrypt gave no 32-byte public key");
  return std::string(static_cast<const char*>(bytes), 32);
}

[[nodiscard]] Result<std::string> ed25519Sign(std::string_view privateKey, std::string_view message) {
  Result<GcryptSexp> key = privateKeySexp(privateKey);
  if (!key) return fail(key.error());
  // The length is passed as an int for %b, so a longer message would be cut or turn negative in
  // the cast.
  if (message.size() > INT_MAX) return fail("the message is too long to sign");
  gcry_sexp_t built = nullptr;
  if (gcry_error_t e = gcry_sexp_build(&built, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                                       static_cast<int>(message.size()), message.data()))
    return fail(std::string("libgcrypt: ") + gcry_strerror(e));
  GcryptSexp data(built);
  // built can be reused for the result because data already owns the expression it held.
  if (gcry_error_t e = gcry_pk_sign(&built, data.get(), key->get()))
    return fail(std::string("libgcrypt: ") + gcry_strerror(e));
  GcryptSexp signature(built);
  std::string r = elementBytes(signature.get(), "r");
  std::string s = elementBytes(signature.get(), "s");
  // R and S are joined without lengths, so each must be exactly 32 bytes for a reader to split
  // them at byte 32.
  if (r.size() != 32 || s.size() != 32) return fail("libgcrypt gave no 64-byte signature");
  return r + s;
}
