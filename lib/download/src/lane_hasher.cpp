#include "lane_hasher.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "sha1_lanes.hpp"
#include "tovel/core/hex.hpp"

namespace tovel::download::detail {

namespace {

// Each lane reads its file in steps of this size: sixteen buffers stay in the
// core's own cache, and a read from the page cache is cheaper than mapping the
// pages (unmapping them interrupts every core this process ran on).
constexpr std::size_t kReadSize = 32 * 1024;
// Below this many files in flight one by one is faster: a lane does about a
// sixteenth of what the vector unit does, one file alone about a fifth.
constexpr std::size_t kMinLanes = 6;

std::error_code last_error() { return {errno, std::generic_category()}; }

// One file on its way through a lane, read into a buffer of the lane's own
// with the padding after its last byte.
class LaneInput {
 public:
  LaneInput(int fd, std::uint64_t size, unsigned char* buffer) : fd_(fd), size_(size), buffer_(buffer) {}

  // The blocks ready to hash, at least one, or why there are none.
  std::expected<std::pair<const unsigned char*, std::size_t>, std::error_code> ready() {
    if (end_ - begin_ < kSha1Block) {
      std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
      while (end_ < kSha1Block) {
        if (read_ == size_) {
          end_ = sha1_pad(buffer_, end_, size_);
          padded_ = true;
          break;
        }
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadSize, size_ - read_));
        const ssize_t n = ::pread(fd_, buffer_ + end_, want, static_cast<off_t>(read_));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(last_error());
        if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));  // shorter than written
        end_ += static_cast<std::size_t>(n);
        read_ += static_cast<std::uint64_t>(n);
      }
    }
    return std::pair{buffer_ + begin_, (end_ - begin_) / kSha1Block};
  }

  void advance(std::size_t blocks) { begin_ += blocks * kSha1Block; }
  bool done() const { return padded_ && begin_ == end_; }

  // Room for what is left of a block, one read, and the padding.
  static constexpr std::size_t kBufferSize = kReadSize + 2 * kSha1Block;

 private:
  int fd_;
  std::uint64_t size_;
  unsigned char* buffer_;
  std::size_t begin_ = 0, end_ = 0;  // bytes not yet hashed
  std::uint64_t read_ = 0;
  bool padded_ = false;
};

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
    std::optional<LaneInput> input;
  };
  Lane lanes[kSha1Lanes];
  Sha1Lanes state{};
  std::unique_ptr<unsigned char[]> buffers(new unsigned char[kSha1Lanes * LaneInput::kBufferSize]);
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
        lanes[i].input.emplace(lanes[i].job->fd, lanes[i].job->size, buffers.get() + i * LaneInput::kBufferSize);
        state.reset(i);
        ++busy;
      }
    }

    const unsigned char* data[kSha1Lanes] = {};
    std::size_t blocks[kSha1Lanes] = {};
    std::size_t fewest = SIZE_MAX;
    for (std::size_t i = 0; i < kSha1Lanes; ++i) {
      if (!lanes[i].job) continue;
      auto ready = lanes[i].input->ready();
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

}  // namespace tovel::download::detail
