#include "tovel/hash/lane_hasher.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "lane_input.hpp"
#include "sha1_lanes.hpp"
#include "tovel/core/hex.hpp"

namespace tovel::hash {

using namespace detail;

namespace {

// Each lane reads its file in steps of this size: sixteen buffers stay in the
// core's own cache, and a read from the page cache is cheaper than mapping the
// pages (unmapping them interrupts every core this process ran on).
constexpr std::size_t kReadSize = 32 * 1024;
// Below this many files in flight one by one is faster: a lane does about a
// sixteenth of what the vector unit does, one file alone about a fifth.
constexpr std::size_t kMinLanes = 6;

using Input = LaneInput<kSha1Block, 8>;
constexpr std::size_t kBufferSize = Input::buffer_size(kReadSize);

// Up to `most` of the first `size` bytes of the file at `fd`, from `offset` on.
std::expected<std::size_t, std::error_code> read_written(int fd, std::uint64_t size, unsigned char* into,
                                                         std::size_t most, std::uint64_t offset) {
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(most, size - offset));
  if (want == 0) return 0;
  while (true) {
    const ssize_t n = ::pread(fd, into, want, static_cast<off_t>(offset));
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));  // shorter than written
    if (errno != EINTR) return std::unexpected(std::error_code(errno, std::generic_category()));
  }
}

}  // namespace

bool LaneHasher::available() { return avx512_lanes_supported(); }

LaneHasher::LaneHasher() : thread_([this] { work(); }) {}

LaneHasher::~LaneHasher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void LaneHasher::submit(int fd, std::uint64_t size, Done done) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({fd, size, std::move(done)});
    ++unfinished_;
  }
  wake_.notify_one();
}

void LaneHasher::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return unfinished_ == 0; });
}

void LaneHasher::work() {
  struct Lane {
    std::optional<Job> job;
    std::optional<Input> input;
  };
  Lane lanes[kSha1Lanes];
  Sha1Lanes state{};
  std::unique_ptr<unsigned char[]> buffers(new unsigned char[kSha1Lanes * kBufferSize]);
  std::size_t busy = 0;

  const auto finish = [&](std::size_t i, FileDigest digest) {
    Lane& lane = lanes[i];
    lane.input.reset();
    auto job = std::move(*lane.job);
    lane.job.reset();
    --busy;
    job.done(std::move(digest));
    std::lock_guard lock(mutex_);
    if (--unfinished_ == 0) idle_.notify_all();
  };

  while (true) {
    {
      std::unique_lock lock(mutex_);
      if (busy == 0) wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (busy == 0 && queue_.empty()) return;  // stopping, and nothing left to do
      for (std::size_t i = 0; i < kSha1Lanes && !queue_.empty(); ++i) {
        if (lanes[i].job) continue;
        lanes[i].job = std::move(queue_.front());
        queue_.pop_front();
        lanes[i].input.emplace(buffers.get() + i * kBufferSize, kReadSize);
        state.reset(i);
        ++busy;
      }
    }

    const unsigned char* data[kSha1Lanes] = {};
    std::size_t blocks[kSha1Lanes] = {};
    std::size_t fewest = SIZE_MAX;
    for (std::size_t i = 0; i < kSha1Lanes; ++i) {
      if (!lanes[i].job) continue;
      const Job& job = *lanes[i].job;
      auto ready = lanes[i].input->ready([&](unsigned char* into, std::size_t most, std::uint64_t offset) {
        return read_written(job.fd, job.size, into, most, offset);
      });
      if (!ready) {
        finish(i, std::unexpected(ready.error()));
        continue;
      }
      std::tie(data[i], blocks[i]) = *ready;
      fewest = std::min(fewest, blocks[i]);
    }
    if (busy == 0) continue;

    if (busy >= kMinLanes) {
      // A lane without a file reads along with a busy one; its state is reset before it is used.
      const unsigned char* any = nullptr;
      for (auto* p : data) any = any ? any : p;
      for (auto*& p : data) p = p ? p : any;
      sha1_lanes_compress(state, data, fewest);
      for (std::size_t i = 0; i < kSha1Lanes; ++i) blocks[i] = fewest;
    } else {
      for (std::size_t i = 0; i < kSha1Lanes; ++i)
        if (lanes[i].job) sha1_compress_one(state, i, data[i], blocks[i]);
    }
    for (std::size_t i = 0; i < kSha1Lanes; ++i) {
      if (!lanes[i].job) continue;
      lanes[i].input->advance(blocks[i]);
      if (!lanes[i].input->done()) continue;
      unsigned char digest[20];
      state.digest(i, digest);
      finish(i, core::hex_encode(digest, sizeof digest));
    }
  }
}

}  // namespace tovel::hash
