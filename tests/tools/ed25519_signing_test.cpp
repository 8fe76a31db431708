/*
 * Checks the signing helper in three ways: against published examples, against the verifier in
 * base/ed25519.h, and with private keys of the wrong length. The published examples fix the exact
 * bytes, which a round trip through the project's own verifier could not do.
 */
#include "ed25519_signing.h"

#include <gtest/gtest.h>

#include "base/ed25519.h"
#include "support/hex_bytes.h"

namespace {

// One example, with its four values in hexadecimal.
struct KnownSignature {
  std::string_view privateKey, publicKey, message, signature;
};

}  // namespace

TEST(Ed25519Signing, GivesTheKeysAndSignaturesOfRfc8032) {
  // The first three examples of RFC 8032 section 7.1.
  const KnownSignature cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf"
       "5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2"
       "eaeb4302aeeb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c1"
       "5e9716ed28dc027beceea1ec40a"},
  };
  // Ed25519 signatures are deterministic, so they can be compared byte for byte. The messages are
  // zero, one and two bytes long; the empty one checks that signing nothing is no error.
  for (const KnownSignature& c : cases) {
    std::string privateKey = fromHex(c.privateKey);
    EXPECT_EQ(ed25519PublicKey(privateKey), fromHex(c.publicKey)) << c.publicKey;
    EXPECT_EQ(ed25519Sign(privateKey, fromHex(c.message)), fromHex(c.signature)) << c.publicKey;
  }
}

TEST(Ed25519Signing, NewKeysDifferAndSignWhatTheVerifierTakes) {
  std::string first = newEd25519PrivateKey(), second = newEd25519PrivateKey();
  ASSERT_EQ(first.size(), 32u);
  EXPECT_NE(first, second);
  Result<std::string> publicKey = ed25519PublicKey(first);
  Result<std::string> signature = ed25519Sign(first, "a manifest");
  // Stops the test here on a failure, since the lines below dereference both results.
  ASSERT_TRUE(publicKey && signature);
  EXPECT_TRUE(ed25519Verify(*publicKey, "a manifest", *signature));
  // The same message and signature under the other key have to fail, which shows that the verifier
  // really depends on the key.
  EXPECT_FALSE(ed25519Verify(*ed25519PublicKey(second), "a manifest", *signature));
}

TEST(Ed25519Signing, RefusesAPrivateKeyOfAnotherLength) {
  // One byte short of the 32 for the public key, and one byte over for signing.
  EXPECT_FALSE(ed25519PublicKey(std::string(31, 'k')));
  EXPECT_FALSE(ed25519Sign(std::string(33, 'k'), "a manifest"));
}
