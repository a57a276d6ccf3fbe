#pragma once
// Opening a file the instance folder holds: only a regular file is read, and a
// FIFO or device put in its place is refused without blocking on it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace tovel::instance::detail {

class RegularFile {
 public:
  explicit RegularFile(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
      error_ = {errno, std::generic_category()};
      return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      error_ = {errno, std::generic_category()};
    } else if (!S_ISREG(st.st_mode)) {
      error_ = std::make_error_code(std::errc::invalid_argument);
    } else {
      size_ = static_cast<std::uint64_t>(st.st_size);
      return;
    }
    ::close(fd_);
    fd_ = -1;
  }
  ~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  std::error_code error() const { return error_; }
  std::uint64_t size() const { return size_; }

  // Bytes read, 0 at the end, -1 on failure.
  ssize_t read(char* buffer, std::size_t size) {
    while (true) {
      ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  // The rest of the file, failing once it would pass `limit` bytes.
  std::expected<std::string, std::error_code> read_all(std::uint64_t limit = UINT64_MAX) {
    std::string out;
    char buffer[8192];
    while (true) {
      auto n = read(buffer, sizeof buffer);
      if (n < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
      if (n == 0) return out;
      if (out.size() + static_cast<std::size_t>(n) > limit) {
        return std::unexpected(std::make_error_code(std::errc::file_too_large));
      }
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::error_code error_;
  std::uint64_t size_ = 0;
};

}  // namespace tovel::instance::detail
