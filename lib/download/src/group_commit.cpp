/*
 * Takes a written file from its open descriptor to its final name. The commit function queues it
 * under its device, run_rounds empties that queue round by round, and round chooses between one
 * shared sync and a sync for each file. Both ways end in put_in_place, which closes, renames and
 * reports. The lock covers the queues alone and is released during a round, so new files can join
 * meanwhile.
 */
#include "group_commit.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "tovel/core/meminfo.hpp"

namespace tovel::download::detail {

DiskSync DiskSync::system() {
  return {
      [](int fd) { return ::syncfs(fd) == 0 ? 0 : errno; },
      [](int fd) { return ::fdatasync(fd) == 0 ? 0 : errno; },
      [] {
        const auto memory = core::memory_info();
        return memory.dirty + memory.writeback;
      },
  };
}

GroupCommit::GroupCommit(std::size_t most_threads, DiskSync disk) : disk_(std::move(disk)), pool_(most_threads) {}

void GroupCommit::commit(ProvenFile file) {
  const dev_t device = file.device;
  {
    std::lock_guard lock(mutex_);
    auto& queue = queues_[device];
    queue.waiting.push_back(std::move(file));
    if (queue.syncing) return;  // the round under way takes it next
    queue.syncing = true;
  }
  pool_.submit([this, device] { run_rounds(device); });
}

void GroupCommit::run_rounds(dev_t device) {
  std::unique_lock lock(mutex_);
  // A map's elements stay where they are while others are added.
  auto& queue = queues_[device];
  // The last look at the queue and the clearing of syncing happen under one hold of the lock. A
  // file added before it is seen here; one added after it finds syncing false and starts a new
  // job, so none is stranded.
  while (!queue.waiting.empty()) {
    auto files = std::exchange(queue.waiting, {});
    lock.unlock();
    round(files);
    lock.lock();
  }
  queue.syncing = false;
}

void GroupCommit::round(std::vector<ProvenFile>& files) {
  if (files.size() == 1) return commit_alone(files.front());
  if (!others_unwritten()) {
    const auto first = std::min_element(files.begin(), files.end(),
                                        [](const ProvenFile& a, const ProvenFile& b) { return a.opened < b.opened; });
    if (disk_.sync_file_system(first->fd) == 0) {
      for (auto& file : files) put_in_place(file, std::nullopt);
      return;
    }
  }
  // Each file's own sync, side by side; the next round starts meanwhile.
  for (auto& file : files) {
    pool_.submit([this, file = std::move(file)]() mutable { commit_alone(file); });
  }
}

bool GroupCommit::others_unwritten() const {
  const std::uint64_t unwritten = disk_.machine_unwritten();
  // With 40 MiB of the batch unsynced, up to 56 MiB on the machine still allows the shared sync;
  // at 57 MiB each file is synced alone.
  return unwritten > unsynced_.load(std::memory_order_relaxed) + kOthersAllowed;
}

void GroupCommit::commit_alone(ProvenFile& file) {
  std::optional<std::error_code> error;
  if (const int e = disk_.sync_file(file.fd); e != 0) error = std::error_code(e, std::generic_category());
  put_in_place(file, error);
}

void GroupCommit::put_in_place(ProvenFile& file, std::optional<std::error_code> error) {
  // An earlier sync error is kept over one from close, and either prevents the rename.
  if (::close(file.fd) != 0 && !error) error = std::error_code(errno, std::generic_category());
  file.fd = -1;
  if (!error && ::rename(file.temp.c_str(), file.target.c_str()) != 0) {
    error = std::error_code(errno, std::generic_category());
  }
  if (error) ::unlink(file.temp.c_str());
  unsynced_.fetch_sub(file.bytes, std::memory_order_relaxed);
  file.done(error);
}

}  // namespace tovel::download::detail
