/*
 * Serialises access to a file in two ways: FileLock holds an exclusive flock on a sibling lock
 * file, and process_mutex_for hands out one mutex per path within this process. FileLock owns its
 * descriptor, and closing it on destruction or move assignment releases the lock.
 */
#include "tovel/core/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>

#include "tovel/core/atomic_file.hpp"  // FileErrc

namespace tovel::core {

// Blocks until the lock is free. For dir/a.json it locks dir/.a.json.lock, so replacing a.json by
// rename does not disturb the lock.
std::expected<FileLock, std::error_code> FileLock::acquire(const std::filesystem::path& file) {
  auto lock_path = file.parent_path() / ("." + file.filename().string() + ".lock");
  // O_NOFOLLOW refuses a symlink as the lock file, and O_NONBLOCK keeps open from hanging on a
  // FIFO before the regular-file check below.
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  struct ::stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(make_error_code(FileErrc::not_regular));
  }
  // flock belongs to the open file description: it also serialises threads of
  // this process that each acquire their own lock.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // errno is saved first because close may overwrite it.
    std::error_code ec(errno, std::generic_category());
    ::close(fd);
    return std::unexpected(ec);
  }
  return FileLock(fd);
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is released before the other one is taken over; -1 marks an object that
    // owns nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

// Entries are never removed, and each mutex sits behind a unique_ptr, so the returned reference
// stays valid as the map grows. Paths are compared by text only: a/../b and b share a mutex, but a
// symlink and its target do not.
std::mutex& process_mutex_for(const std::filesystem::path& file) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> registry;
  std::error_code ec;
  auto key = std::filesystem::absolute(file, ec).lexically_normal().string();
  if (ec) key = file.lexically_normal().string();
  std::lock_guard lock(registry_mutex);
  auto& slot = registry[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace tovel::core
