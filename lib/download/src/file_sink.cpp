#include "file_sink.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tovel/core/atomic_file.hpp"

namespace tovel::download::detail {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

FileSink::FileSink(SinkContext& context, AttemptEnd identity, std::filesystem::path target, Checksum expected)
    : context_(context),
      end_(std::move(identity)),
      target_(std::move(target)),
      temp_(core::temp_sibling(target_)),
      expected_(std::move(expected)),
      read_back_(context_.lanes && expected_.algorithm == Checksum::Algorithm::Sha1),
      hasher_(read_back_ ? std::nullopt : hash::new_hasher(expected_)) {}

FileSink::~FileSink() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileSink::open_temp() {
  // Readable too: the lane hasher reads the file back.
  fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) io_error_ = last_error();
  return fd_ >= 0;
}

bool FileSink::append(const char* data, std::size_t size) {
  if (io_error_ || (fd_ < 0 && !open_temp())) return false;
  if (hasher_) hasher_->update(data, size);
  written_ += size;
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      io_error_ = last_error();
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void FileSink::finish(std::uint64_t bytes, std::optional<DownloadError> error) {
  end_.bytes = bytes;
  // A file that could not be written explains a broken transfer better than the transfer's own error.
  if (io_error_) error = DownloadError::io(*io_error_);
  if (!error && fd_ < 0 && !open_temp()) error = DownloadError::io(*io_error_);  // an empty body
  if (!error && !read_back_ && !hash::digest_matches(hasher_, expected_)) {
    error = DownloadError::checksum_mismatch(end_.url);
  }
  if (error) return settle(std::move(error));
  // The disk starts on the data while it is checked or waits for a sync.
  ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (!read_back_) return settle(std::nullopt);
  context_.lanes->submit(fd_, written_, [self = shared_from_this()](hash::FileDigest digest) {
    self->checked(std::move(digest));
  });
}

void FileSink::checked(hash::FileDigest digest) {
  std::optional<DownloadError> error;
  if (!digest) error = DownloadError::io(digest.error());
  else if (!hash::digest_matches(*digest, expected_)) error = DownloadError::checksum_mismatch(end_.url);
  settle(std::move(error));
}

void FileSink::settle(std::optional<DownloadError> error) {
  if (!error) {
    context_.syncs.submit([self = shared_from_this()] { self->commit(); });
    return;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
  }
  fd_ = -1;
  end_.error = std::move(error);
  context_.report(std::move(end_));
}

void FileSink::commit() {
  std::optional<DownloadError> error;
  if (::fdatasync(fd_) != 0) error = DownloadError::io(last_error());
  if (::close(fd_) != 0 && !error) error = DownloadError::io(last_error());
  fd_ = -1;
  if (!error && ::rename(temp_.c_str(), target_.c_str()) != 0) error = DownloadError::io(last_error());
  if (error) ::unlink(temp_.c_str());
  end_.error = std::move(error);
  context_.report(std::move(end_));
}

}  // namespace tovel::download::detail
