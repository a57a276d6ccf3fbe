#pragma once
// Where proven files are forced to the disk and put in place, in groups.
//
// A file reaches its place only once its data is on the disk. Forcing each
// file there on its own costs the disk a flush and the file system its
// metadata writes for every file; one sync of the whole file system costs them
// once for every file that waits. So proven files wait in one queue for each
// file system, and one sync thread takes every file waiting as a round: one
// `syncfs`, then the renames, then the reports. Files that arrive while a round
// syncs go in the next one, so rounds grow as fast as files come.
//
// A round falls back to each file's own `fdatasync` (side by side on the pool's
// threads, many sharing a flush) where the file system's sync is not sound or
// not worth it:
// - `syncfs` failed. Since Linux 5.8 it reports a write-back error the file
//   system saw since the descriptor it is called on was opened, so it is called
//   on the file of the round opened first, which covers every other; it then
//   cannot say which file lost data, and each file's own sync reports its own.
//   (An older kernel answers 0 whatever happened; that cannot be told apart.)
// - The machine holds more unwritten data than the batch itself has not yet
//   synced: a sync of the file system would make the player's download wait
//   for another program's data.
// - The round holds a single file: its own sync is the cheaper one.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "writer_pool.hpp"

namespace tovel::download::detail {

// The calls that force data to the disk and the figure that chooses between
// them, as a table a test can count and fail.
struct DiskSync {
  std::function<int(int fd)> sync_file_system;       // syncfs: 0, or the errno
  std::function<int(int fd)> sync_file;              // fdatasync: 0, or the errno
  std::function<std::uint64_t()> machine_unwritten;  // Dirty and Writeback of the whole machine, in bytes

  static DiskSync system();
};

// A proven file, handed over with its temporary copy open.
struct ProvenFile {
  int fd = -1;  // closed by the commit
  dev_t device = 0;
  std::uint64_t opened = 0;  // GroupCommit::opened() when the copy was created
  std::uint64_t bytes = 0;   // written, as counted by GroupCommit::wrote()
  std::filesystem::path temp;
  std::filesystem::path target;
  // Called once from a sync thread: none when the file is in place; else the
  // temporary copy is removed.
  std::function<void(std::optional<std::error_code>)> done;
};

class GroupCommit {
 public:
  // Unwritten data of others a round may sync with its own: what the batch's
  // own files leave beside their data (inode tables, bitmaps, folders) and what
  // a quiet machine always holds (logs). A disk that writes 600 MB/s takes
  // under 30 ms for them.
  static constexpr std::uint64_t kOthersAllowed = 16 * 1024 * 1024;

  explicit GroupCommit(std::size_t most_threads, DiskSync disk = DiskSync::system());
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Numbers the temporary files in the order they were created; taken right
  // after the create. The transfer loop creates them on one thread, so the
  // order is exact.
  std::uint64_t opened() { return opened_.fetch_add(1, std::memory_order_relaxed); }
  // Writers: `bytes` more of the batch wait for a sync.
  void wrote(std::uint64_t bytes) { unsynced_.fetch_add(bytes, std::memory_order_relaxed); }
  // A written file is removed rather than committed.
  void dropped(std::uint64_t bytes) { unsynced_.fetch_sub(bytes, std::memory_order_relaxed); }

  void commit(ProvenFile file);
  // Returns once every file handed over is reported.
  void wait_idle() { pool_.wait_idle(); }

 private:
  struct Queue {
    std::vector<ProvenFile> waiting;
    bool syncing = false;  // a thread runs its rounds
  };

  void run_rounds(dev_t device);
  void round(std::vector<ProvenFile>& files);
  bool others_unwritten() const;
  // Its own fdatasync, then its place.
  void commit_alone(ProvenFile& file);
  void put_in_place(ProvenFile& file, std::optional<std::error_code> error);

  DiskSync disk_;
  std::atomic<std::uint64_t> opened_{0};
  std::atomic<std::uint64_t> unsynced_{0};
  std::mutex mutex_;
  std::unordered_map<dev_t, Queue> queues_;
  // Last: its threads end first, having run every job.
  WriterPool pool_;
};

}  // namespace tovel::download::detail
