/*
 * Computes and compares digests, for bytes handed over piece by piece and for whole lists of
 * files. Hasher wraps an OpenSSL context for a single message. For a list, file_digests picks a
 * work function and runs it on several TBB workers, which all draw from one FileQueue until it is
 * empty or a stop is requested. A worker hashes its files one after another through Hasher, or
 * several side by side in vector lanes. Results land at the index of their file, whatever order
 * the files finish in.
 */
#include "tovel/hash/digest.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "lane_input.hpp"
#include "sha1_lanes.hpp"
#include "sha512_lanes.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/hex.hpp"

namespace tovel::hash {

namespace {

// Fetched once: an implicit fetch on every initialisation costs a lookup per file.
const EVP_MD* digest_for(Checksum::Algorithm algorithm) {
  // Initialisation of function-local statics is thread-safe, so workers may arrive here together.
  // A fetch that fails leaves a null pointer for the rest of the process, which the Hasher
  // constructor checks.
  static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static EVP_MD* const sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  switch (algorithm) {
    case Checksum::Algorithm::Sha1:
      return sha1;
    case Checksum::Algorithm::Sha256:
      return sha256;
    case Checksum::Algorithm::Sha512:
      return sha512;
    case Checksum::Algorithm::None:
      break;
  }
  return nullptr;
}

}  // namespace

struct Hasher::Ctx {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Ctx() { EVP_MD_CTX_free(ctx); }
};

// None has no digest and ends in the abort below, so callers must sort it out first, as new_hasher
// does.
Hasher::Hasher(Checksum::Algorithm algorithm) : ctx_(std::make_unique<Ctx>()) {
  const EVP_MD* md = digest_for(algorithm);
  if (!ctx_->ctx || !md || EVP_DigestInit_ex(ctx_->ctx, md, nullptr) != 1) {
    std::fputs("Internal error: the digest provider is unavailable\n", stderr);
    std::abort();
  }
}

// Defaulted here rather than in the class because unique_ptr can only destroy Ctx where the type
// is complete.
Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::update(const void* data, std::size_t size) { EVP_DigestUpdate(ctx_->ctx, data, size); }

void Hasher::update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

// Finalising ends the context: call this once per Hasher, and no update after it.
std::string Hasher::finish_hex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_->ctx, md, &len);
  return core::hex_encode(md, len);
}

std::optional<Hasher> new_hasher(const Checksum& checksum) {
  if (checksum.algorithm == Checksum::Algorithm::None) return std::nullopt;
  return Hasher(checksum.algorithm);
}

// Hex digits compare without regard to case, so "AB12" matches "ab12". A checksum of None asks for
// nothing and matches whatever was computed.
bool digest_matches(std::string_view actual_hex, const Checksum& expected) {
  if (expected.algorithm == Checksum::Algorithm::None) return true;
  if (actual_hex.size() != expected.hex.size()) return false;
  for (std::size_t i = 0; i < actual_hex.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(actual_hex[i])) !=
        std::tolower(static_cast<unsigned char>(expected.hex[i]))) {
      return false;
    }
  }
  return true;
}

// Finishes the hasher when there is one to compare, so it can be asked only once. An absent hasher
// fails against a real checksum.
bool digest_matches(std::optional<Hasher>& hasher, const Checksum& expected) {
  if (expected.algorithm == Checksum::Algorithm::None) return true;
  if (!hasher) return false;
  return digest_matches(hasher->finish_hex(), expected);
}

namespace {

constexpr std::size_t kReadSize = 64 * 1024;

class InputFile {
 public:
  // Only a regular file is read; the open does not block, so a FIFO in its place cannot hold the caller.
  static std::expected<InputFile, std::error_code> open(const std::filesystem::path& path) {
    InputFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd_ < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    struct stat st {};
    // The error code is built before file goes out of scope, so the close in its destructor cannot
    // change the errno reported.
    if (::fstat(file.fd_, &st) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    if (!S_ISREG(st.st_mode)) return std::unexpected(make_error_code(core::FileErrc::not_regular));
    return file;
  }
  // The source is left with -1, which its destructor skips; otherwise the descriptor would be
  // closed twice.
  InputFile(InputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // Swapping hands the old descriptor to other, whose destructor then closes it.
  InputFile& operator=(InputFile&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~InputFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Up to `size` bytes; 0 at the end.
  std::expected<std::size_t, std::error_code> read(unsigned char* into, std::size_t size) {
    while (true) {
      const ssize_t n = ::read(fd_, into, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      // A read interrupted by a signal before it got any data is simply tried again.
      if (errno != EINTR) return std::unexpected(std::error_code(errno, std::generic_category()));
    }
  }

 private:
  explicit InputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The files still to hash, largest first: the last files a core takes are
// then short ones, and the cores finish close together.
class FileQueue {
 public:
  FileQueue(Checksum::Algorithm algorithm, std::span<const std::filesystem::path> files, std::vector<FileDigest>& out,
            const std::function<void()>& each_read, std::stop_token stop)
      : algorithm_(algorithm), files_(files), out_(out), each_read_(each_read), stop_(std::move(stop)) {
    std::vector<std::pair<std::uint64_t, std::size_t>> sized;
    sized.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      struct stat st {};
      // A file that cannot be examined counts as empty and sorts towards the end; its error is
      // recorded when take tries to open it. Sizes 10, 500, unknown, 500 give the order 1, 3, 0,
      // 2.
      sized.emplace_back(::stat(files[i].c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0, i);
    }
    std::stable_sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [size, index] : sized) order_.push_back(index);
  }

  Checksum::Algorithm algorithm() const { return algorithm_; }

  // The next file that opens, with its index; failures to open are recorded on the way.
  std::optional<std::pair<std::size_t, InputFile>> take() {
    while (!stop_.stop_requested()) {
      // Each position is handed out once, so workers write to different elements of out_ and need
      // no lock. Relaxed order is enough because files_ and order_ no longer change once the
      // workers run. The counter may pass the end, hence >= below.
      const std::size_t at = next_.fetch_add(1, std::memory_order_relaxed);
      if (at >= order_.size()) return std::nullopt;
      const std::size_t index = order_[at];
      auto file = InputFile::open(files_[index]);
      if (file) return std::pair{index, std::move(*file)};
      out_[index] = std::unexpected(file.error());
    }
    return std::nullopt;
  }

  // Runs on the worker's thread, so each_read_ may be called from several threads at once and has
  // to allow for that. It is called for successful digests only, before the result is stored.
  void finish(std::size_t index, FileDigest digest) {
    if (digest && each_read_) each_read_();
    out_[index] = std::move(digest);
  }

 private:
  Checksum::Algorithm algorithm_;
  std::span<const std::filesystem::path> files_;
  // Must keep its size while workers run, since they assign to its elements by index.
  std::vector<FileDigest>& out_;
  const std::function<void()>& each_read_;
  std::stop_token stop_;
  std::vector<std::size_t> order_;
  std::atomic<std::size_t> next_{0};
};

void hash_one_by_one(FileQueue& queue) {
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kReadSize]);
  while (auto taken = queue.take()) {
    auto& [index, file] = *taken;
    Hasher hasher(queue.algorithm());
    while (true) {
      auto n = file.read(buffer.get(), kReadSize);
      if (!n) {
        // The bytes hashed so far are dropped with the hasher, and the loop goes on to the next
        // file.
        queue.finish(index, std::unexpected(n.error()));
        break;
      }
      if (*n == 0) {
        queue.finish(index, hasher.finish_hex());
        break;
      }
      hasher.update(buffer.get(), *n);
    }
  }
}

// What hashing in lanes needs of a hash.
struct Sha512Kernel {
  using State = detail::Sha512Lanes;
  // kFilesPerCore is the threshold file_digests applies in Auto mode: with 8 cores, lanes need at
  // least 24 files here and 64 for SHA-1.
  static constexpr std::size_t kLanes = detail::kSha512Lanes, kBlock = detail::kSha512Block, kLengthBytes = 16,
                               kDigestSize = 64, kFilesPerCore = 3;
  static void compress(State& state, const unsigned char* const* data, std::size_t blocks) {
    detail::sha512_lanes_compress(state, data, blocks);
  }
};

struct Sha1Kernel {
  using State = detail::Sha1Lanes;
  static constexpr std::size_t kLanes = detail::kSha1Lanes, kBlock = detail::kSha1Block, kLengthBytes = 8,
                               kDigestSize = 20, kFilesPerCore = 8;
  static void compress(State& state, const unsigned char* const* data, std::size_t blocks) {
    detail::sha1_lanes_compress(state, data, blocks);
  }
};

// One file in flight per lane; a lane whose file ends takes the next one.
template <class Kernel>
void hash_in_lanes(FileQueue& queue) {
  constexpr std::size_t kLanes = Kernel::kLanes;
  using Input = detail::LaneInput<Kernel::kBlock, Kernel::kLengthBytes>;
  constexpr std::size_t kBufferSize = Input::buffer_size(kReadSize);
  struct Lane {
    std::optional<InputFile> file;
    std::size_t index = 0;
    std::optional<Input> input;
  };
  // One heap block cut into a slice per lane. For SHA-1 a slice is 65536 + 2 * 64 = 65664 bytes,
  // the extra two blocks leaving room for a partial block and the padding.
  std::unique_ptr<unsigned char[]> memory(new unsigned char[kLanes * kBufferSize]);
  Lane lanes[kLanes];
  typename Kernel::State state{};
  const unsigned char* data[kLanes] = {};

  // Leaves lane i with a file and data[i] at the blocks it has ready (their
  // number returned), or without a file (0) when none is left.
  const auto prepare = [&](std::size_t i) -> std::size_t {
    Lane& lane = lanes[i];
    while (true) {
      if (!lane.file) {
        auto taken = queue.take();
        if (!taken) return 0;
        lane.index = taken->first;
        lane.file.emplace(std::move(taken->second));
        lane.input.emplace(memory.get() + i * kBufferSize, kReadSize);
        // The lane still holds the state of its previous file, or of data it read along with, so
        // it must start afresh with each file.
        state.reset(i);
      }
      // Reads only when less than a block is left, so a lane that still has blocks from an earlier
      // read returns at once. The offset is ignored because the descriptor keeps its own position.
      auto ready = lane.input->ready(
          [&](unsigned char* into, std::size_t most, std::uint64_t) { return lane.file->read(into, most); });
      if (ready) {
        data[i] = ready->first;
        return ready->second;
      }
      // A failed read frees the lane, and the loop at once tries to fill it with another file.
      queue.finish(lane.index, std::unexpected(ready.error()));
      lane.file.reset();
    }
  };

  while (true) {
    // All lanes advance by the same number of blocks, that of the lane with the fewest ready: with
    // 1024, 1024 and 3 ready, each moves by 3 and the longer ones keep the rest. A busy lane has
    // at least one block, so every pass makes progress. SIZE_MAX remaining means no lane has a
    // file.
    std::size_t blocks = SIZE_MAX;
    for (std::size_t i = 0; i < kLanes; ++i) {
      const std::size_t ready = prepare(i);
      if (lanes[i].file) blocks = std::min(blocks, ready);
    }
    if (blocks == SIZE_MAX) return;
    // A lane without a file reads along with a busy one; its state is reset before it is used.
    const unsigned char* busy = nullptr;
    // Any busy lane will do as the source, as each has at least `blocks` blocks ready and the
    // borrowed reads stay within its buffer.
    for (std::size_t i = 0; i < kLanes; ++i)
      if (lanes[i].file) busy = data[i];
    for (std::size_t i = 0; i < kLanes; ++i)
      if (!lanes[i].file) data[i] = busy;
    Kernel::compress(state, data, blocks);
    for (std::size_t i = 0; i < kLanes; ++i) {
      Lane& lane = lanes[i];
      if (!lane.file) continue;
      lane.input->advance(blocks);
      // True only once the padding has been hashed too, so the state is the final digest. An empty
      // file gets here after a single block of padding.
      if (lane.input->done()) {
        unsigned char digest[Kernel::kDigestSize];
        state.digest(i, digest);
        queue.finish(lane.index, core::hex_encode(digest, sizeof digest));
        lane.file.reset();
      }
    }
  }
}

}  // namespace

bool lanes_available() { return detail::avx512_lanes_supported(); }

std::vector<FileDigest> file_digests(Checksum::Algorithm algorithm, std::span<const std::filesystem::path> files,
                                     FileHashing how, const std::function<void()>& each_read, std::stop_token stop) {
  // Every entry starts as cancelled, so files never taken because of a stop keep that error. Files
  // already in progress are still finished.
  std::vector<FileDigest> out(files.size(), std::unexpected(std::make_error_code(std::errc::operation_canceled)));
  if (files.empty()) return out;
  FileQueue queue(algorithm, files, out, each_read, std::move(stop));
  const auto cores = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
  std::size_t per_worker = 1;
  void (*work)(FileQueue&) = hash_one_by_one;
  // The kernel argument only carries its type. Returning early keeps the one-by-one defaults,
  // which is also what SHA-256 gets, having no kernel here.
  const auto lanes = [&]<class Kernel>(Kernel) {
    if (!lanes_available() || how == FileHashing::OneByOne) return;
    if (how == FileHashing::Auto && files.size() < Kernel::kFilesPerCore * cores) return;
    per_worker = Kernel::kLanes;
    work = hash_in_lanes<Kernel>;
  };
  if (algorithm == Checksum::Algorithm::Sha512) lanes(Sha512Kernel{});
  if (algorithm == Checksum::Algorithm::Sha1) lanes(Sha1Kernel{});
  // No more workers than can be given files. 100 SHA-1 files on 8 cores pass the threshold of 64
  // and need (100 + 15) / 16 = 7 workers of sixteen lanes.
  const std::size_t workers = std::min(cores, (files.size() + per_worker - 1) / per_worker);
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, workers, 1),
      [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t w = range.begin(); w != range.end(); ++w) work(queue);
      },
      tbb::simple_partitioner());
  return out;
}

}  // namespace tovel::hash
