/*
 * Writes one transfer's body to a temporary file away from the thread that receives it, then
 * proves and commits it. Received bytes fill pieces that join a queue; an opener creates the file,
 * and one writer task at a time empties the queue in order. Once the end is marked and the queue
 * is empty, the digest is checked, and the file is either committed or deleted, with the outcome
 * reported. The mutex guards the queue and the flags that pass work between threads, and each
 * submitted task holds a shared pointer that keeps the sink alive.
 */
#include "file_sink.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "tovel/core/atomic_file.hpp"

namespace tovel::download::detail {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Writes every byte of `pieces`, in as few calls as the kernel takes.
std::optional<std::error_code> write_all(int fd, const std::vector<PieceStock::Piece>& pieces) {
  std::vector<iovec> iov;
  iov.reserve(pieces.size());
  for (const auto& p : pieces) {
    // The cast only satisfies iovec's type, as writev does not change the data.
    if (!p.empty()) iov.push_back({const_cast<char*>(p.data()), p.size()});
  }
  std::size_t first = 0;
  while (first < iov.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(iov.size() - first, IOV_MAX));
    ssize_t n = ::writev(fd, iov.data() + first, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // A write may stop midway: with pieces of 100 and 50 bytes and 120 written, the first is
    // skipped and the second resumes 20 bytes in, with 30 left.
    auto left = static_cast<std::size_t>(n);
    while (first < iov.size() && left >= iov[first].iov_len) left -= iov[first++].iov_len;
    if (left > 0) {
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
      iov[first].iov_len -= left;
    }
  }
  return std::nullopt;
}

}  // namespace

PieceStock::Piece PieceStock::take() {
  {
    std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      Piece p = std::move(free_.back());
      free_.pop_back();
      return p;
    }
  }
  // The allocation happens outside the lock, so other threads do not wait for it.
  Piece p;
  p.reserve(kPieceSize);
  return p;
}

void PieceStock::queued(std::size_t bytes) {
  std::unique_lock lock(mutex_);
  // The writers always move on (they wait for nothing but the disk), so this ends.
  room_.wait(lock, [this] { return queued_ < kMostQueued; });
  // The limit is tested before the addition, so the count can pass it by the piece being added.
  queued_ += bytes;
}

void PieceStock::written(Piece piece) {
  {
    std::lock_guard lock(mutex_);
    queued_ -= std::min(queued_, piece.size());
    // Clearing keeps the capacity, which is what makes the piece worth reusing.
    piece.clear();
    free_.push_back(std::move(piece));
  }
  room_.notify_one();
}

// Members are built from one another: the temporary name from the target, read_back_ from the
// checksum, the hasher from both. Their declaration order must respect this. With lanes present,
// SHA-1 is computed from the finished file; other digests are computed as pieces are written.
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

bool FileSink::append(const char* data, std::size_t size) {
  // A writer thread sets this flag after a disk error, and false tells the caller to stop sending.
  // Relaxed order is enough because no other data is read on its strength.
  if (failed_.load(std::memory_order_relaxed)) return false;
  while (size > 0) {
    if (piece_.capacity() == 0) piece_ = context_.pieces.take();
    // With room for 10 bytes and 25 arriving, 10 complete this piece, it is handed over, and the
    // other 15 go on to the next.
    const std::size_t n = std::min(size, piece_.capacity() - piece_.size());
    piece_.insert(piece_.end(), data, data + n);
    data += n;
    size -= n;
    if (piece_.size() == piece_.capacity()) hand_over(false);
  }
  return true;
}

void FileSink::open() {
  context_.openers.submit([self = shared_from_this()] { self->opened(); });
}

void FileSink::opened() {
  // Runs before opening_ is cleared under the lock, so a writer that starts later finds the
  // descriptor or the error already set.
  open_temp();
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    opening_ = false;
    // Pieces (or the end) that arrived meanwhile were left for this moment.
    start = !draining_ && (!queue_.empty() || ended_);
    draining_ = draining_ || start;
  }
  if (start) context_.writers.submit([self = shared_from_this()] { self->drain(); });
}

void FileSink::finish(std::uint64_t bytes, std::optional<DownloadError> error) {
  // Set before the hand-over, because the writer may report the result as soon as the end is
  // marked.
  end_.bytes = bytes;
  hand_over(true, std::move(error));
}

void FileSink::hand_over(bool last, std::optional<DownloadError> error) {
  // Nothing of a failed body is kept, so nothing more of it is written.
  const bool keep = !error && !piece_.empty();
  // This may wait for room, so it must come before mutex_ is taken: a writer needs that mutex to
  // go on and free the room.
  if (keep)
    context_.pieces.queued(piece_.size());
  else if (piece_.capacity() > 0)
    context_.pieces.written(std::move(piece_));
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    if (keep) queue_.push_back(std::move(piece_));
    if (error) end_error_ = std::move(error);
    ended_ = ended_ || last;
    // Whoever raises draining_ under the lock starts the writer; the others only add to the queue.
    // This keeps one writer per file and the bytes in order.
    start = !draining_ && !opening_;
    draining_ = draining_ || start;
  }
  piece_ = {};
  if (start) context_.writers.submit([self = shared_from_this()] { self->drain(); });
}

void FileSink::drain() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (queue_.empty()) {
      if (!ended_) {
        draining_ = false;
        return;
      }
      // Ended and everything written: nothing more comes from the loop.
      lock.unlock();
      // draining_ stays true on this path, so no second writer can start and conclude again.
      conclude();
      return;
    }
    std::vector<PieceStock::Piece> pieces;
    // Takes the whole queue at once, so more pieces can be added while the disk is busy.
    pieces.swap(queue_);
    const bool keep = !end_error_;
    lock.unlock();
    if (keep) write_pieces(pieces);
    // Pieces go back even when they were not written; otherwise the queued count would stay high
    // and block later transfers.
    for (auto& p : pieces) context_.pieces.written(std::move(p));
    lock.lock();
  }
}

void FileSink::write_pieces(std::vector<PieceStock::Piece>& pieces) {
  // After the first disk error the remaining pieces are dropped, as the file can no longer be
  // whole.
  if (io_error_) return;
  const std::uint64_t before = written_;
  for (const auto& p : pieces) {
    if (hasher_) hasher_->update(p.data(), p.size());
    written_ += p.size();
  }
  context_.commits.wrote(written_ - before);
  if (auto error = write_all(fd_, pieces)) {
    io_error_ = *error;
    failed_.store(true, std::memory_order_relaxed);
  }
}

// O_EXCL refuses a name that already exists, so two attempts cannot write into one file. A failure
// is only recorded here; conclude reports it when the transfer ends.
bool FileSink::open_temp() {
  // Readable too: the lane hasher reads the file back.
  fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    io_error_ = last_error();
    failed_.store(true, std::memory_order_relaxed);
    return false;
  }
  opened_ = context_.commits.opened();
  device_ = st.st_dev;
  return true;
}

void FileSink::conclude() {
  std::optional<DownloadError> error = std::move(end_error_);
  // A file that could not be written explains a broken transfer better than the transfer's own error.
  if (io_error_) error = DownloadError::io(*io_error_);
  // Files that are read back have no hasher, so their digest is left to checked().
  if (!error && !read_back_ && !hash::digest_matches(hasher_, expected_)) {
    error = DownloadError::checksum_mismatch(end_.url);
  }
  if (error) return settle(std::move(error));
  // The disk starts on the data while it is checked or waits for a sync.
  ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (!read_back_) return settle(std::nullopt);
  context_.lanes->submit(fd_, written_,
                         [self = shared_from_this()](hash::FileDigest digest) { self->checked(std::move(digest)); });
}

void FileSink::checked(hash::FileDigest digest) {
  std::optional<DownloadError> error;
  // A file that could not be read back is an I/O error, not a mismatch.
  if (!digest)
    error = DownloadError::io(digest.error());
  else if (!hash::digest_matches(*digest, expected_))
    error = DownloadError::checksum_mismatch(end_.url);
  settle(std::move(error));
}

void FileSink::settle(std::optional<DownloadError> error) {
  if (!error) return commit();
  // Takes back the bytes announced earlier through wrote(), since they will not be committed.
  context_.commits.dropped(written_);
  // If the open itself failed, there is no file of this sink to remove, and whatever holds that
  // name is left alone.
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
  }
  fd_ = -1;
  end_.error = std::move(error);
  context_.report(std::move(end_));
}

void FileSink::commit() {
  // The descriptor passes to the proven file and fd_ becomes -1, so the destructor does not close
  // it as well. The callback keeps the sink alive until the commit has ended and the result is
  // reported.
  ProvenFile file{std::exchange(fd_, -1),
                  device_,
                  opened_,
                  written_,
                  std::move(temp_),
                  std::move(target_),
                  [self = shared_from_this()](std::optional<std::error_code> error) {
                    if (error) self->end_.error = DownloadError::io(*error);
                    self->context_.report(std::move(self->end_));
                  }};
  context_.commits.commit(std::move(file));
}

}  // namespace tovel::download::detail
