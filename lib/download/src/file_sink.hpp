#pragma once
// Where one attempt's bytes go. The transfer loop hands each piece of the body
// over as it arrives; a writer thread appends it to a temporary sibling of the
// destination and feeds the hash, in arrival order. A SHA-1 file in a batch
// with a lane hasher is hashed instead once it is written, read back with other
// files side by side. When the body is complete and the digest checked, only a
// matching file is forced to the disk and renamed into place; anything else
// removes the temporary file.
//
// Each proven file is forced to the disk on its own (fdatasync), on threads set
// aside for it: a sync waits for a journal commit, and many waiting side by side
// share one commit. Syncing the whole file system instead would also wait for
// every other program's unwritten data. Write-back of a file starts as its
// blocks are written, so little is left to wait for at the end.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tovel/download/digest.hpp"
#include "tovel/download/error.hpp"
#include "lane_hasher.hpp"
#include "writer_pool.hpp"

namespace tovel::download::detail {

// Fixed-size buffers, reused: fresh large allocations would fault in their pages every time.
class BlockPool {
 public:
  static constexpr std::size_t kBlockSize = 256 * 1024;
  std::unique_ptr<char[]> take();
  void give(std::unique_ptr<char[]> block);

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<char[]>> free_;
};

// How an attempt ended, as the loop learns it.
struct AttemptEnd {
  std::size_t task = 0;
  int attempt = 0;
  std::string url;
  std::optional<std::string> mirror_base;
  std::uint64_t bytes = 0;                 // received, to be taken back from progress on failure
  std::optional<DownloadError> error;      // none: the file is in place
};

struct SinkContext {
  // Bytes received but not yet written, over every sink of a loop; beyond this
  // the transfers pause until the writers catch up, so memory stays flat
  // whatever the size of the files.
  static constexpr std::size_t kMaxQueued = 8 * 1024 * 1024;

  WriterPool& pool;
  WriterPool& syncs;  // forces proven files to the disk and renames them
  LaneHasher* lanes;  // hashes written SHA-1 files; none: the writers hash as bytes arrive
  BlockPool& blocks;
  std::function<void(AttemptEnd)> report;  // thread-safe; wakes the loop
  std::function<void()> wake;              // wakes the loop
  std::atomic<std::size_t> queued{0};
  std::atomic<bool> wants_room{false};
};

class FileSink : public std::enable_shared_from_this<FileSink> {
 public:
  FileSink(SinkContext& context, AttemptEnd identity, std::filesystem::path target, Checksum expected);

  // ---- loop thread ----
  bool has_room() const { return context_.queued.load() < SinkContext::kMaxQueued; }
  // Asks for a wake-up of the loop once there is room again.
  void want_room() { context_.wants_room.store(true); }
  // The file could not be written: the transfer should stop.
  bool failed() const { return failed_.load(); }
  void append(const char* data, std::size_t size);
  // The body ended (`error` none) or the attempt failed or was dropped; the
  // sink reports the outcome through the context.
  void finish(std::uint64_t bytes, std::optional<DownloadError> error);

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
  };
  void schedule_locked();
  void drain();
  void complete(std::optional<DownloadError> error);
  // The lane hasher's answer.
  void checked(FileDigest digest);
  // Hands a proven file to the syncs, or removes a failed one and reports.
  void settle(std::optional<DownloadError> error);
  void commit();
  bool write_block(const Block& block);

  SinkContext& context_;
  AttemptEnd end_;
  std::filesystem::path target_;
  std::filesystem::path temp_;
  Checksum expected_;
  bool read_back_;                    // hashed by the lane hasher once written
  std::optional<Hasher> hasher_;      // or as bytes arrive
  int fd_ = -1;                       // writer side only
  std::uint64_t written_ = 0;
  std::optional<std::error_code> io_error_;

  std::mutex mutex_;
  std::deque<Block> ready_;
  Block filling_;                      // loop side only
  bool scheduled_ = false;
  bool finished_ = false;
  std::optional<DownloadError> finish_error_;
  std::atomic<bool> failed_{false};
};

}  // namespace tovel::download::detail
