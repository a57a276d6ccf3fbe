#include "file_sink.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tovel/core/atomic_file.hpp"

namespace tovel::download::detail {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::unique_ptr<char[]> BlockPool::take() {
  {
    std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      auto block = std::move(free_.back());
      free_.pop_back();
      return block;
    }
  }
  return std::make_unique_for_overwrite<char[]>(kBlockSize);
}

void BlockPool::give(std::unique_ptr<char[]> block) {
  std::lock_guard lock(mutex_);
  free_.push_back(std::move(block));
}

FileSink::FileSink(SinkContext& context, AttemptEnd identity, std::filesystem::path target, Checksum expected)
    : context_(context),
      end_(std::move(identity)),
      target_(std::move(target)),
      temp_(core::temp_sibling(target_)),
      expected_(std::move(expected)),
      read_back_(context_.lanes && expected_.algorithm == Checksum::Algorithm::Sha1),
      hasher_(read_back_ ? std::nullopt : new_hasher(expected_)) {}

void FileSink::append(const char* data, std::size_t size) {
  context_.queued.fetch_add(size);
  std::lock_guard lock(mutex_);
  while (size > 0) {
    if (!filling_.data) filling_.data = context_.blocks.take();
    std::size_t n = std::min(size, BlockPool::kBlockSize - filling_.size);
    std::memcpy(filling_.data.get() + filling_.size, data, n);
    filling_.size += n;
    data += n;
    size -= n;
    if (filling_.size == BlockPool::kBlockSize) {
      ready_.push_back(std::move(filling_));
      filling_ = Block{};
      schedule_locked();
    }
  }
}

void FileSink::finish(std::uint64_t bytes, std::optional<DownloadError> error) {
  std::lock_guard lock(mutex_);
  end_.bytes = bytes;
  if (filling_.data) {
    if (filling_.size > 0 && !error) {
      ready_.push_back(std::move(filling_));
    } else {
      context_.queued.fetch_sub(filling_.size);
      context_.blocks.give(std::move(filling_.data));
    }
    filling_ = Block{};
  }
  finished_ = true;
  finish_error_ = std::move(error);
  schedule_locked();
}

void FileSink::schedule_locked() {
  if (scheduled_) return;
  scheduled_ = true;
  context_.pool.submit([self = shared_from_this()] { self->drain(); });
}

void FileSink::drain() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (ready_.empty()) {
      if (!finished_) {
        scheduled_ = false;
        return;
      }
      auto error = std::move(finish_error_);
      lock.unlock();
      complete(std::move(error));
      return;
    }
    Block block = std::move(ready_.front());
    ready_.pop_front();
    bool dropped = finished_ && finish_error_.has_value();
    lock.unlock();
    if (!dropped && !failed_.load()) write_block(block);
    context_.queued.fetch_sub(block.size);
    context_.blocks.give(std::move(block.data));
    if (context_.wants_room.load() && has_room() && context_.wants_room.exchange(false)) context_.wake();
    lock.lock();
  }
}

bool FileSink::write_block(const Block& block) {
  if (fd_ < 0) {
    // Readable too: the lane hasher reads the file back.
    fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      io_error_ = last_error();
      failed_.store(true);
      return false;
    }
  }
  const char* data = block.data.get();
  std::size_t size = block.size;
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      io_error_ = last_error();
      failed_.store(true);
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  written_ += block.size;
  if (hasher_) hasher_->update(block.data.get(), block.size);
  return true;
}

void FileSink::complete(std::optional<DownloadError> error) {
  // A file that could not be written explains a broken transfer better than the transfer's own error.
  if (io_error_) error = DownloadError::io(*io_error_);
  if (!error && fd_ < 0) {  // an empty body
    fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) error = DownloadError::io(last_error());
  }
  if (error) return settle(std::move(error));
  // The disk starts on the data while it is checked.
  ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (read_back_) {
    context_.lanes->submit(fd_, written_, [self = shared_from_this()](FileDigest digest) {
      self->checked(std::move(digest));
    });
    return;
  }
  if (!digest_matches(hasher_, expected_)) error = DownloadError::checksum_mismatch(end_.url);
  settle(std::move(error));
}

void FileSink::checked(FileDigest digest) {
  std::optional<DownloadError> error;
  if (!digest) error = DownloadError::io(digest.error());
  else if (!digest_matches(*digest, expected_)) error = DownloadError::checksum_mismatch(end_.url);
  settle(std::move(error));
}

void FileSink::settle(std::optional<DownloadError> error) {
  if (!error) {
    context_.syncs.submit([self = shared_from_this()] { self->commit(); });
    return;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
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
