#pragma once
// Where one attempt's bytes go. The transfer loop writes each piece of the
// body to a temporary sibling of the destination straight from libcurl's
// buffer, as curl itself does, and feeds the hash from the same bytes while
// they are still in the cache: no copy to hand them to another thread, no
// thread woken per piece. A SHA-1 file in a batch with a lane hasher is hashed
// instead once it is written, read back with other files side by side. When
// the body is complete and the digest checked, only a matching file is forced
// to the disk and renamed into place; anything else removes the temporary file.
//
// Each proven file is forced to the disk on its own (fdatasync), on threads set
// aside for it: a sync waits for the disk, and many waiting side by side share
// its work. Syncing the whole file system instead would also wait for every
// other program's unwritten data. Write-back of a file starts as soon as its
// body is complete, so little is left to wait for at the end.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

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
  std::uint64_t bytes = 0;                 // received, to be taken back from progress on failure
  std::optional<DownloadError> error;      // none: the file is in place
};

struct SinkContext {
  WriterPool& syncs;  // forces proven files to the disk and renames them
  hash::LaneHasher* lanes;  // hashes written SHA-1 files; none: bytes are hashed as they arrive
  std::function<void(AttemptEnd)> report;  // thread-safe; wakes the loop
};

class FileSink : public std::enable_shared_from_this<FileSink> {
 public:
  FileSink(SinkContext& context, AttemptEnd identity, std::filesystem::path target, Checksum expected);
  ~FileSink();

  // ---- loop thread ----
  // Writes a piece of the body; false when the file could not be written (the
  // transfer should stop; the sink keeps the error).
  bool append(const char* data, std::size_t size);
  // The body ended (`error` none) or the attempt failed or was dropped; the
  // sink reports the outcome through the context, now or from another thread.
  void finish(std::uint64_t bytes, std::optional<DownloadError> error);

 private:
  bool open_temp();
  // The lane hasher's answer.
  void checked(hash::FileDigest digest);
  // Hands a proven file to the syncs, or removes a failed one and reports.
  void settle(std::optional<DownloadError> error);
  void commit();

  SinkContext& context_;
  AttemptEnd end_;
  std::filesystem::path target_;
  std::filesystem::path temp_;
  Checksum expected_;
  bool read_back_;                    // hashed by the lane hasher once written
  std::optional<hash::Hasher> hasher_;      // or as bytes arrive
  int fd_ = -1;
  std::uint64_t written_ = 0;
  std::optional<std::error_code> io_error_;
};

}  // namespace tovel::download::detail
