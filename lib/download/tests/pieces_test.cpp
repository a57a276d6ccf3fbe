// Digests, mirror choice and the speed meter on their own.

#include <gtest/gtest.h>

#include "tovel/download/digest.hpp"
#include "tovel/download/mirror.hpp"
#include "tovel/download/speed_meter.hpp"

namespace tovel::download {
namespace {

using namespace std::chrono_literals;

TEST(Digest, KnownVectorsOfEveryAlgorithm) {
  struct Case {
    Checksum::Algorithm algorithm;
    const char* hex;
  };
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
  EXPECT_FALSE(digest_matches(actual, Checksum::sha1("a9993e364706816aba3e25717850c26c9cd0d89e")));
  EXPECT_FALSE(digest_matches(actual, Checksum::sha1("a9993e")));
  EXPECT_TRUE(digest_matches(actual, Checksum::none()));

  std::optional<Hasher> none = new_hasher(Checksum::none());
  EXPECT_FALSE(none);
  EXPECT_TRUE(digest_matches(none, Checksum::none()));
}

TEST(MirrorTable, TakesTheLeastBusyUntriedBase) {
  MirrorTable table({"https://a", "https://b", "https://a"});
  ASSERT_EQ(table.size(), 2u);  // a base listed twice is one entry

  auto first = table.acquire({});
  ASSERT_TRUE(first);
  EXPECT_EQ(table.entry(*first).base, "https://a");  // tie: the first one
  auto second = table.acquire({});
  EXPECT_EQ(table.entry(*second).base, "https://b");  // a is busy
  table.release(*first);
  auto third = table.acquire({});
  EXPECT_EQ(table.entry(*third).base, "https://a");

  MirrorTable fresh({"https://a", "https://b"});
  auto skip_failed = fresh.acquire({"https://a"});
  EXPECT_EQ(fresh.entry(*skip_failed).base, "https://b");
  EXPECT_FALSE(fresh.acquire({"https://a", "https://b"}));
  EXPECT_FALSE(MirrorTable({}).acquire({}));
}

TEST(MirrorTable, AddressReplacesThePrefixOnly) {
  EXPECT_EQ(mirror_address("https://libraries.example/com/x/x.jar", "https://libraries.example", "https://m/maven"),
            "https://m/maven/com/x/x.jar");
  // An address outside the vendor's server keeps its own.
  EXPECT_EQ(mirror_address("https://other.example/x.jar", "https://libraries.example", "https://m"),
            "https://other.example/x.jar");
}

TEST(SpeedMeter, BytesPerSecondOverTheWindow) {
  SpeedMeter::Clock::time_point t0{};
  SpeedMeter meter(t0, 2000ms, 3);
  EXPECT_EQ(meter.speed(), 0u);
  meter.add(4000);
  EXPECT_FALSE(meter.tick(t0 + 1s));
  EXPECT_EQ(meter.rate(t0 + 1s), 4000u);  // the open sample counts for the cap
  EXPECT_TRUE(meter.tick(t0 + 2s));
  EXPECT_EQ(meter.speed(), 2000u);
  meter.add(8000);
  EXPECT_TRUE(meter.tick(t0 + 4s));
  EXPECT_EQ(meter.speed(), 3000u);  // 12000 bytes over 4 s
  for (int i = 3; i <= 5; ++i) EXPECT_TRUE(meter.tick(t0 + std::chrono::seconds(2 * i)));
  EXPECT_EQ(meter.speed(), 0u);  // older samples left the window
}

}  // namespace
}  // namespace tovel::download
