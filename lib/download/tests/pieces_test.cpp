// Mirror choice and the speed meter on their own.

#include <gtest/gtest.h>

#include "tovel/download/mirror.hpp"
#include "tovel/download/speed_meter.hpp"

namespace tovel::download {
namespace {

using namespace std::chrono_literals;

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
