// Mirror choice, the speed meter, the window of transfers in flight, the sync threads and the buffers bodies go to
// the writers in, on their own.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "file_sink.hpp"
#include "in_flight_window.hpp"
#include "tovel/download/mirror.hpp"
#include "tovel/download/speed_meter.hpp"
#include "tovel/testing/wait_until.hpp"
#include "writer_pool.hpp"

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

// A batch starts with a few transfers and doubles them only while the loop
// mostly waits on the network, never past what the player allows.
TEST(InFlightWindow, GrowsWhileWaitingDominatesUpToTheMost) {
  using detail::InFlightWindow;
  struct Case {
    std::size_t most;
    std::vector<int> waited_ms;      // of stretches of 20 ms, in turn
    std::vector<std::size_t> sizes;  // the window at the start, then after each stretch
  };
  const Case cases[] = {
      {100, {20, 15, 11, 10, 0, 19, 19, 19}, {8, 16, 32, 64, 64, 64, 100, 100, 100}},
      {100, {10, 5, 0}, {8, 8, 8, 8}},  // half idle or less: the loop or the disk sets the pace
      {3, {20, 20}, {3, 3, 3}},
      {12, {20, 20}, {8, 12, 12}},
      {1, {20}, {1, 1}},
      {0, {20}, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.most);
    InFlightWindow window(c.most);
    std::vector<std::size_t> sizes{window.size()};
    for (int waited : c.waited_ms) {
      window.observe(20ms, std::chrono::milliseconds(waited));
      sizes.push_back(window.size());
    }
    EXPECT_EQ(sizes, c.sizes);
  }
  InFlightWindow window(100);
  window.observe(0ms, 0ms);  // an empty stretch says nothing
  EXPECT_EQ(window.size(), 8u);
}

// Files being finished hold a descriptor each, beside a socket and a file for
// every transfer: a limit that would run out keeps them to the fewest, and a
// roomy or absent one does not let them grow past the most.
TEST(InFlightWindow, FinishingFilesStayWithinTheDescriptorLimit) {
  struct Case {
    std::size_t transfers;
    std::uint64_t limit;
    std::size_t most;
  };
  const Case cases[] = {
      {100, 1024, 512},  // the usual soft limit and default connections: room for the most
      {256, 1024, 256},  // every connection the player may allow: what the limit leaves
      {1, 700, 442},    {256, 4096, 512}, {100, 300, 128},  // no room at all: still the fewest
      {256, 0, 512},                                        // no limit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.transfers << " transfers, limit " << c.limit);
    EXPECT_EQ(detail::most_finishing(c.transfers, c.limit), c.most);
  }
}

// Syncs wait for the disk, so a job must never wait for a thread that is busy
// with another while the pool may still start one; and the pool never runs
// more at once than it was given, nor drops a job it accepted.
TEST(WriterPool, StartsThreadsAsJobsWaitAndRunsEveryJob) {
  struct Case {
    std::size_t most_threads;
    std::size_t held;  // jobs that each wait until this many run side by side
    std::size_t jobs;
  };
  const Case cases[] = {{1, 1, 5}, {4, 4, 4}, {4, 4, 40}, {64, 16, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.most_threads << " threads, " << c.held << " held, " << c.jobs << " jobs");
    std::atomic<std::size_t> running{0}, most_at_once{0}, done{0}, held_together{0};
    {
      detail::WriterPool pool(c.most_threads);
      for (std::size_t i = 0; i < c.jobs; ++i) {
        pool.submit([&, i] {
          const auto now = ++running;
          std::size_t seen = most_at_once.load();
          while (now > seen && !most_at_once.compare_exchange_weak(seen, now)) {
          }
          if (i < c.held && tovel::testing::wait_until([&] { return most_at_once.load() >= c.held; })) ++held_together;
          --running;
          ++done;
        });
      }
      if (c.jobs % 2 == 0) pool.wait_idle();  // otherwise the pool's end runs what is left
    }
    EXPECT_EQ(done.load(), c.jobs);
    EXPECT_EQ(held_together.load(), c.held);
    EXPECT_LE(most_at_once.load(), c.most_threads);
  }
}

// The loop hands bodies over faster than writers may write them: it must wait
// once the bytes queued reach the bound, and go on as soon as a piece is written.
TEST(PieceStock, HandingOverWaitsWhileTheWritersAreBehind) {
  detail::PieceStock stock;
  using Stock = detail::PieceStock;
  std::vector<Stock::Piece> queued;
  for (std::size_t bytes = 0; bytes < Stock::kMostQueued; bytes += Stock::kPieceSize) {
    auto piece = stock.take();
    piece.resize(Stock::kPieceSize);
    stock.queued(piece.size());
    queued.push_back(std::move(piece));
  }
  std::atomic<bool> handed{false};
  std::thread loop([&] {
    stock.queued(1);
    handed = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(handed.load());
  stock.written(std::move(queued.back()));
  EXPECT_TRUE(tovel::testing::wait_until([&] { return handed.load(); }));
  loop.join();
  // The written piece's buffer is taken again, empty and whole.
  auto again = stock.take();
  EXPECT_TRUE(again.empty());
  EXPECT_GE(again.capacity(), Stock::kPieceSize);
}

}  // namespace
}  // namespace tovel::download
