// Streaming digests and their comparison with an expected one.

#include <gtest/gtest.h>

#include "tovel/hash/digest.hpp"

namespace tovel::hash {
namespace {

TEST(Digest, KnownVectorsOfEveryAlgorithm) {
  struct Case {
    Checksum::Algorithm algorithm;
    const char* hex;
  };
  // Each expected value is the digest of the three bytes "abc".
  const Case cases[] = {
      {Checksum::Algorithm::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {Checksum::Algorithm::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {Checksum::Algorithm::Sha512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const auto& c : cases) {
    Hasher h(c.algorithm);
    h.update("a");
    h.update("bc");  // fed in pieces, as a body arrives
    EXPECT_EQ(h.finish_hex(), c.hex);
  }
}

TEST(Digest, ComparesWithoutRegardToCase) {
  const std::string actual = "a9993e364706816aba3e25717850c26c9cd0d89d";
  EXPECT_TRUE(digest_matches(actual, Checksum::sha1("A9993E364706816ABA3E25717850C26C9CD0D89D")));
  // Only the last digit differs, e for d, so a comparison that stops early would pass it.
  EXPECT_FALSE(digest_matches(actual, Checksum::sha1("a9993e364706816aba3e25717850c26c9cd0d89e")));
  // A correct prefix is not enough; the lengths must agree too.
  EXPECT_FALSE(digest_matches(actual, Checksum::sha1("a9993e")));
  EXPECT_TRUE(digest_matches(actual, Checksum::none()));

  // Without a checksum there is nothing to compute, so no hasher is made. The empty optional must
  // still count as a match, just as a digest string does against Checksum::none().
  std::optional<Hasher> none = new_hasher(Checksum::none());
  EXPECT_FALSE(none);
  EXPECT_TRUE(digest_matches(none, Checksum::none()));
}

}  // namespace
}  // namespace tovel::hash
