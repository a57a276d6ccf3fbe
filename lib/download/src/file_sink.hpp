#pragma once
// Where one attempt's bytes go. The transfer loop only copies each piece of the
// body out of libcurl's buffer; writer threads write the pieces to a temporary
// sibling of the destination, several files at a time. Putting pages in the
// cache cost the loop as much as receiving them did, and while the loop was at
// it, a hundred transfers waited for it. The temporary file is created as the
// attempt starts, on a thread of its own, while the request is on its way:
// creating a file costs more than writing a small one, and done by the
// writers it held every body behind it.
// A SHA-1 file in a batch with a lane hasher is hashed once it is written,
// read back with other files side by side; any other file is hashed by its
// writer from the same bytes it writes. When the body is complete and the
// digest checked, only a matching file is forced to the disk and renamed into
// place; anything else removes the temporary file.
//
// Proven files are handed to the group commit (group_commit.hpp), which forces
// every file waiting to the disk with one sync of their file system, on a
// thread set aside for it, and then renames them; a file is synced on its own
// where that sync would fail to say which file lost data or would wait for
// other programs' unwritten data. Write-back of a file starts as soon as its
// body is written, so little is left to wait for at the end.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "group_commit.hpp"
#include "tovel/download/error.hpp"
#include "tovel/download/task.hpp"
#include "tovel/hash/digest.hpp"
#include "tovel/hash/lane_hasher.hpp"
#include "writer_pool.hpp"

namespace tovel::download::detail {

// How an attempt ended, as the loop learns it.
struct AttemptEnd {
  std::size_t task = 0;
  int attempt = 0;
  std::string url;
  std::optional<std::string> mirror_base;
  std::uint64_t bytes = 0;             // received, to be taken back from progress on failure
  std::optional<DownloadError> error;  // none: the file is in place
};

// The buffers that carry bodies from the loop to the writers. They are kept
// for the next file: a fresh buffer has its pages faulted in again. Handing
// one over waits while too many bytes wait for the writers, as a write to a
// disk that cannot keep up would, so a fast network does not fill the memory.
class PieceStock {
 public:
  using Piece = std::vector<char>;
  static constexpr std::size_t kPieceSize = 128 * 1024;
  static constexpr std::size_t kMostQueued = 16 * 1024 * 1024;

  Piece take();
  // Loop thread: `bytes` more wait for a writer.
  void queued(std::size_t bytes);
  // Writer: a piece was written (or dropped) and its buffer can be taken again.
  void written(Piece piece);

 private:
  std::mutex mutex_;
  std::condition_variable room_;
  std::vector<Piece> free_;
  std::size_t queued_ = 0;
};

struct SinkContext {
  WriterPool& openers;      // creates the temporary files
  WriterPool& writers;      // write bodies
  GroupCommit& commits;     // force proven files to the disk and rename them
  hash::LaneHasher* lanes;  // hashes written SHA-1 files; none: bytes are hashed as they are written
  PieceStock& pieces;
  std::function<void(AttemptEnd)> report;  // thread-safe; wakes the loop
};

class FileSink : public std::enable_shared_from_this<FileSink> {
 public:
  FileSink(SinkContext& context, AttemptEnd identity, std::filesystem::path target, Checksum expected);
  ~FileSink();

  // ---- loop thread ----
  // Has the temporary file created; pieces are written once it is there.
  void open();
  // Takes a piece of the body; false once the file could not be written (the
  // transfer should stop; the sink keeps the error).
  bool append(const char* data, std::size_t size);
  // The body ended (`error` none) or the attempt failed or was dropped; the
  // sink reports the outcome through the context, from another thread. The
  // loop does not touch the sink afterwards.
  void finish(std::uint64_t bytes, std::optional<DownloadError> error);

 private:
  // Queues the piece being filled (and, with `last`, the end of the body and
  // how the transfer ended) for a writer.
  void hand_over(bool last, std::optional<DownloadError> error = std::nullopt);
  // ---- opener, then writer threads, one at a time for a sink ----
  void opened();
  void drain();
  void write_pieces(std::vector<PieceStock::Piece>& pieces);
  bool open_temp();
  // The body is written: checks what can be checked and passes the file on.
  void conclude();
  // The lane hasher's answer.
  void checked(hash::FileDigest digest);
  // Commits a proven file, or removes a failed one and reports.
  void settle(std::optional<DownloadError> error);
  void commit();

  SinkContext& context_;
  AttemptEnd end_;
  std::filesystem::path target_;
  std::filesystem::path temp_;
  Checksum expected_;
  bool read_back_;  // hashed by the lane hasher once written

  // Loop thread.
  PieceStock::Piece piece_;
  std::atomic<bool> failed_{false};  // set by a writer: the file cannot be written

  // Between the loop and the writers.
  std::mutex mutex_;
  std::vector<PieceStock::Piece> queue_;
  bool opening_ = true;    // the temporary file is not yet created; no writer job may start
  bool draining_ = false;  // a writer job holds the sink
  bool ended_ = false;
  std::optional<DownloadError> end_error_;

  // Writers.
  std::optional<hash::Hasher> hasher_;  // when not read back
  int fd_ = -1;
  dev_t device_ = 0;
  std::uint64_t opened_ = 0;  // GroupCommit::opened()
  std::uint64_t written_ = 0;
  std::optional<std::error_code> io_error_;
};

}  // namespace tovel::download::detail
