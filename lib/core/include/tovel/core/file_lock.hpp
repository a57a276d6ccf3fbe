#pragma once
// An advisory lock on one file shared by every process of the player: the
// window and a browser bridge may run on one data folder, and a change of a
// store or the settings is a read, a change and a write that must not
// interleave with another's.
//
// The lock lives on a hidden sibling ".<name>.lock" in the launcher's own
// folder (beside a link, not its target, which may be anywhere), never on the
// file itself, which an atomic write replaces. The sibling stays: removing it
// would let two processes lock two different files.

#include <expected>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <type_traits>
#include <utility>

namespace tovel::core {

class FileLock {
 public:
  // Waits until the lock is free. Fails when the lock file cannot be made
  // (a missing or read-only folder), in which case the file cannot be written either.
  static std::expected<FileLock, std::error_code> acquire(const std::filesystem::path& file);

  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// This process's one mutex for `file`, named by its absolute path: threads
// wait on it, since the file's lock does not keep two threads of one process apart.
std::mutex& process_mutex_for(const std::filesystem::path& file);

// The one way to read, change and write back a file other threads and
// processes change too: runs `body` while this process's mutex for `file` and
// the file's lock are held. When the lock cannot be taken, answers
// `on_lock_error(error_code)` instead; the file's folder must exist.
template <class OnLockError, class Body>
std::invoke_result_t<Body> with_file_locked(const std::filesystem::path& file, OnLockError&& on_lock_error,
                                            Body&& body) {
  std::lock_guard guard(process_mutex_for(file));
  auto lock = FileLock::acquire(file);
  if (!lock) return std::forward<OnLockError>(on_lock_error)(lock.error());
  return std::forward<Body>(body)();
}

}  // namespace tovel::core
