#include "base/ed25519.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/hex_bytes.h"
#include "support/test_data.h"

namespace {

// The key of RFC 8032's first test, whose private key is known, and a signature by it whose R is
// the neutral point (order 1), made with that private key: S = k·a mod L.
const std::string rfcKey = fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const std::string neutralRSignature = fromHex(
    "0100000000000000000000000000000000000000000000000000000000000000"
    "b09c30a2ed99004cf6c4ca1fd376dfcdb3d05707208cb177882c3c9fad17ae0a");

struct RefusedKey {
  std::string_view hex;
  std::string_view why;
};

}  // namespace

TEST(Ed25519, WycheproofVectors) {
  nlohmann::json file = nlohmann::json::parse(testDataText("ed25519_wycheproof.json"), nullptr, false);
  ASSERT_TRUE(file.is_object());
  int checked = 0;
  for (const nlohmann::json& group : file["testGroups"]) {
    std::string key = fromHex(group["publicKey"]["pk"].get<std::string>());
    for (const nlohmann::json& test : group["tests"]) {
      std::string result = test["result"];
      // The file leaves nothing to the verifier's choice; the open cases are decided below.
      ASSERT_TRUE(result == "valid" || result == "invalid") << test["tcId"];
      bool verified = ed25519Verify(key, fromHex(test["msg"].get<std::string>()),
                                    fromHex(test["sig"].get<std::string>()));
      EXPECT_EQ(verified, result == "valid") << "tcId " << test["tcId"] << ": " << test["comment"];
      ++checked;
    }
  }
  EXPECT_EQ(checked, file["numberOfTests"]);
}

TEST(Ed25519, RefusesKeysThatAreNotCanonicalOrOfSmallOrder) {
  // Under a key of small order the neutral point as R with S = 0 satisfies the verification
  // equation for every message; libgcrypt 1.10 alone aborts the process on some of these keys.
  const RefusedKey cases[] = {
      {"0100000000000000000000000000000000000000000000000000000000000000", "order 1"},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", "order 2"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "order 4"},
      {"0000000000000000000000000000000000000000000000000000000000000080", "order 4, odd x"},
      {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", "order 8"},
      {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa", "order 8, odd x"},
      {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", "order 8"},
      {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85", "order 8, odd x"},
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", "y = p"},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", "y = p + 1"},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", "y = p + 18"},
      {"0100000000000000000000000000000000000000000000000000000000000080", "x = 0, sign bit set"},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "x = 0, sign bit set"},
      {"0200000000000000000000000000000000000000000000000000000000000000", "no point has y = 2"},
  };
  const std::string forged = neutralRSignature.substr(0, 32) + std::string(32, '\0');
  for (const RefusedKey& c : cases)
    EXPECT_FALSE(ed25519Verify(fromHex(c.hex), "any message", forged)) << c.why;
}

TEST(Ed25519, RefusesKeysWithACoordinateOnWhichLibgcryptWouldAbort) {
  // Points of the curve, not of small order, whose x or y is below 2^192: libgcrypt 1.10 ends
  // the process on them whatever the signature.
  const RefusedKey cases[] = {
      {"0300000000000000000000000000000000000000000000000000000000000000", "y = 3"},
      {"0300000000000000000000000000000000000000000000000000000000000080", "y = 3, odd x"},
      {"0200000000000000000000000000000000000000000000800000000000000080", "y = 2^191 + 2"},
      {"3126711e11ef574692935381d2cd2bbab5dd113c4010f91fd7c4dd7b12bf431a", "x = 2"},
  };
  const std::string zeroS = neutralRSignature.substr(0, 32) + std::string(32, '\0');
  for (const RefusedKey& c : cases) {
    EXPECT_FALSE(ed25519Verify(fromHex(c.hex), "neutral R", neutralRSignature)) << c.why;
    EXPECT_FALSE(ed25519Verify(fromHex(c.hex), "any message", zeroS)) << c.why;
  }
}

TEST(Ed25519, RefusesKeysAndSignaturesOfOtherLengths) {
  // The library itself also takes a key with the prefix 0x40 of its own compact form.
  EXPECT_TRUE(ed25519Verify(rfcKey, "neutral R", neutralRSignature));
  EXPECT_FALSE(ed25519Verify("\x40" + rfcKey, "neutral R", neutralRSignature));
  EXPECT_FALSE(ed25519Verify(rfcKey.substr(1), "neutral R", neutralRSignature));
  EXPECT_FALSE(ed25519Verify(rfcKey, "neutral R", neutralRSignature + '\0'));
  EXPECT_FALSE(ed25519Verify(rfcKey, "neutral R", neutralRSignature.substr(0, 63)));
}

TEST(Ed25519, TakesAnRThatIsOfSmallOrderWhenTheEquationHolds) {
  // Our choice where verifiers may differ: R of small order is not refused as such. Only the
  // holder of the private key can make such a signature, and it binds the message all the same.
  EXPECT_TRUE(ed25519Verify(rfcKey, "neutral R", neutralRSignature));
  EXPECT_FALSE(ed25519Verify(rfcKey, "neutral r", neutralRSignature));
}
