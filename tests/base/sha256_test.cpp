/*
 * Checks Sha256 against published digests, feeding the same text whole and in pieces, because the
 * digest may depend on the bytes alone and not on how add received them.
 */
#include "base/sha256.h"

#include <gtest/gtest.h>

namespace {

std::string hashOf(const std::vector<std::string>& pieces) {
  Sha256 h;
  for (const std::string& p : pieces) h.add(p);
  auto d = h.digest();
  return hexText(d.data(), d.size());
}

}  // namespace

TEST(Sha256, KnownDigestsWhateverThePieces) {
  // The FIPS 180-2 examples.
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string two = "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
  EXPECT_EQ(hashOf({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hashOf({"abc"}), abc);
  EXPECT_EQ(hashOf({"a", "", "bc"}), abc);
  EXPECT_EQ(hashOf({"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"}), two);
  // A piece of 1000 bytes is 15 blocks of 64 and 40 bytes more, so pieces end inside a block and
  // the rest must carry over.
  std::vector<std::string> million(1000, std::string(1000, 'a'));
  EXPECT_EQ(hashOf(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}
