#include "transfer_loop.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "sync_pool.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/log.hpp"
#include "tovel/download/digest.hpp"
#include "tovel/download/speed_meter.hpp"
#include "tovel/http/client.hpp"

namespace tovel::download::detail {

namespace {

namespace fs = std::filesystem;
using Clock = SpeedMeter::Clock;

// Large reads mean fewer callbacks and write calls; a cap wants small steps.
constexpr long kBufferSize = 256 * 1024;
constexpr long kCappedBufferSize = 16 * 1024;
// Files that arrived and wait for their sync: each holds a descriptor.
constexpr std::size_t kMaxSyncing = 64;
constexpr std::chrono::milliseconds kCapStep{100};
constexpr std::chrono::milliseconds kIdlePoll{1000};

std::error_code last_error() { return {errno, std::generic_category()}; }

// Writes everything or reports why not.
std::optional<std::error_code> write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

class TransferLoop;

// One attempt of one task, driven by one reusable easy handle.
struct Transfer {
  TransferLoop* loop = nullptr;
  CURL* easy = nullptr;
  bool busy = false;

  std::size_t task = 0;
  int attempt = 0;
  std::string url;
  MirrorTable* table = nullptr;
  std::optional<std::size_t> mirror;

  fs::path temp;
  int fd = -1;
  std::optional<Hasher> hasher;
  std::uint64_t bytes = 0;
  std::optional<std::error_code> io_error;
  bool aborted = false;
  bool paused = false;
  bool sized = false;
  char errbuf[CURL_ERROR_SIZE] = {0};
};

// A file that arrived intact and is being synced and renamed on the pool.
struct SyncResult {
  std::size_t task;
  int attempt;
  std::string url;
  std::optional<std::string> mirror_base;
  std::uint64_t bytes;
  std::optional<std::error_code> error;
};

class TransferLoop {
 public:
  TransferLoop(const std::vector<DownloadTask>& tasks, const LoopOptions& options, const DownloadState& state,
               std::stop_token stop)
      : tasks_(tasks),
        options_(options),
        state_(state),
        stop_(std::move(stop)),
        meter_(Clock::now()),
        slots_(std::min(options.max_in_flight, std::max<std::size_t>(tasks.size(), 1))),
        pool_(std::min(options.sync_threads, std::max<std::size_t>(tasks.size(), 1))) {
    multi_ = curl_multi_init();
    for (auto& slot : slots_) {
      slot.loop = this;
      slot.easy = curl_easy_init();
    }
  }

  ~TransferLoop() {
    for (auto& slot : slots_) {
      if (slot.busy) discard(slot);
      curl_easy_cleanup(slot.easy);
    }
    curl_multi_cleanup(multi_);
  }

  std::expected<void, DownloadError> run();

  static size_t on_write(char* data, size_t size, size_t n, void* user);

 private:
  struct Pending {
    std::size_t task;
    int attempt;
  };

  bool has_startable() const {
    return (!retries_.empty() || next_ < tasks_.size()) && active_ < slots_.size() && syncing_ < kMaxSyncing;
  }
  bool finished() const {
    return active_ == 0 && syncing_ == 0 && retries_.empty() && next_ >= tasks_.size();
  }
  Transfer& free_slot() {
    return *std::find_if(slots_.begin(), slots_.end(), [](const Transfer& slot) { return !slot.busy; });
  }

  void fill_slots();
  void start(Transfer& t, Pending p);
  void on_done(Transfer& t, CURLcode code);
  void drain_synced();
  void resume_paused(Clock::time_point now);
  std::chrono::milliseconds poll_timeout(Clock::time_point now) const;
  void attempt_failed(std::size_t task, int attempt, const std::string& url,
                      const std::optional<std::string>& mirror_base, std::uint64_t bytes, DownloadError error);
  // Ends an attempt without keeping anything it wrote.
  void discard(Transfer& t);
  void release_mirror(Transfer& t);
  std::optional<std::string> mirror_base(const Transfer& t) const {
    if (!t.mirror) return std::nullopt;
    return t.table->entry(*t.mirror).base;
  }
  std::optional<std::error_code> ensure_parent(const fs::path& file);
  size_t write(Transfer& t, const char* data, size_t size);

  const std::vector<DownloadTask>& tasks_;
  const LoopOptions& options_;
  DownloadState state_;
  std::stop_token stop_;
  SpeedMeter meter_;
  CURLM* multi_ = nullptr;
  std::vector<Transfer> slots_;
  std::size_t active_ = 0;
  std::size_t paused_ = 0;
  std::size_t next_ = 0;
  std::deque<Pending> retries_;
  std::unordered_map<std::size_t, std::vector<std::string>> failed_bases_;
  std::unordered_set<std::string> made_dirs_;
  std::optional<DownloadError> error_;

  std::mutex synced_mutex_;
  std::vector<SyncResult> synced_;
  std::size_t syncing_ = 0;
  SyncPool pool_;
};

std::expected<void, DownloadError> TransferLoop::run() {
  if (!multi_) return std::unexpected(DownloadError::io("could not start the transfer loop"));
  {
    // Wakes the loop the moment the caller cancels; it then drops every transfer.
    CURLM* multi = multi_;
    std::stop_callback wake(stop_, [multi] { curl_multi_wakeup(multi); });
    while (!error_) {
      if (stop_.stop_requested()) {
        error_ = DownloadError::aborted();
        break;
      }
      drain_synced();
      if (error_) break;
      fill_slots();
      if (error_) break;
      if (finished()) break;

      int running = 0;
      curl_multi_perform(multi_, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        on_done(*t, msg->data.result);
      }
      if (error_) break;

      auto now = Clock::now();
      if (meter_.tick(now)) state_.speed().store(meter_.speed());
      resume_paused(now);
      if (has_startable()) continue;
      curl_multi_poll(multi_, nullptr, 0, static_cast<int>(poll_timeout(now).count()), nullptr);
    }
    for (auto& slot : slots_) {
      if (slot.busy) discard(slot);
    }
  }
  // Files already proven keep their place even when the batch ends early.
  pool_.wait_idle();
  drain_synced();
  if (error_) return std::unexpected(*error_);
  return {};
}

void TransferLoop::fill_slots() {
  while (!error_ && has_startable()) {
    Pending p;
    if (!retries_.empty()) {
      p = retries_.front();
      retries_.pop_front();
    } else {
      p = {next_++, 1};
    }
    start(free_slot(), p);
  }
}

std::optional<std::error_code> TransferLoop::ensure_parent(const fs::path& file) {
  auto parent = file.parent_path();
  if (parent.empty() || made_dirs_.contains(parent.native())) return std::nullopt;
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return ec;
  made_dirs_.insert(parent.native());
  return std::nullopt;
}

void TransferLoop::start(Transfer& t, Pending p) {
  const DownloadTask& task = tasks_[p.task];
  t.task = p.task;
  t.attempt = p.attempt;
  t.table = nullptr;
  t.mirror.reset();
  t.url = task.url;

  // Mirrors stand in for the vendor's own library and asset servers.
  const std::string* prefix = nullptr;
  if (task.task_type == DownloadTaskType::Libraries && options_.library_mirrors) {
    t.table = options_.library_mirrors;
    prefix = &options_.sources->library_prefix;
  } else if (task.task_type == DownloadTaskType::Assets && options_.asset_mirrors) {
    t.table = options_.asset_mirrors;
    prefix = &options_.sources->asset_prefix;
  }
  if (t.table) {
    t.mirror = t.table->acquire(failed_bases_[p.task]);
    if (t.mirror) t.url = mirror_address(task.url, *prefix, t.table->entry(*t.mirror).base);
  }

  if (auto ec = ensure_parent(task.file)) {
    auto base = mirror_base(t);
    release_mirror(t);
    attempt_failed(p.task, p.attempt, t.url, base, 0, DownloadError::io(*ec));
    return;
  }

  t.temp = core::temp_sibling(task.file);
  t.fd = -1;
  t.hasher = new_hasher(task.checksum);
  t.bytes = 0;
  t.io_error.reset();
  t.aborted = false;
  t.paused = false;
  t.sized = false;
  t.errbuf[0] = '\0';

  CURL* easy = t.easy;
  curl_easy_reset(easy);
  http::client().configure(easy);
  curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errbuf);
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TransferLoop::on_write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, options_.speed_cap > 0 ? kCappedBufferSize : kBufferSize);
  if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
    auto base = mirror_base(t);
    release_mirror(t);
    attempt_failed(p.task, p.attempt, t.url, base, 0,
                   DownloadError::network(http::Error{http::ErrorKind::Transfer, "could not start a transfer"}));
    return;
  }
  t.busy = true;
  ++active_;
}

size_t TransferLoop::on_write(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  return t.loop->write(t, data, size * n);
}

size_t TransferLoop::write(Transfer& t, const char* data, size_t size) {
  if (stop_.stop_requested()) {
    t.aborted = true;
    return 0;
  }
  if (options_.speed_cap > 0 && meter_.rate(Clock::now()) > options_.speed_cap) {
    if (!t.paused) {
      t.paused = true;
      ++paused_;
    }
    return CURL_WRITEFUNC_PAUSE;
  }
  if (t.paused) {
    t.paused = false;
    --paused_;
  }
  const DownloadTask& task = tasks_[t.task];
  if (!t.sized) {
    t.sized = true;
    curl_off_t length = -1;
    if (options_.total_from_response && !task.size_bytes &&
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
      state_.total_bytes().store(static_cast<std::uint64_t>(length));
    }
  }
  if (t.fd < 0) {
    t.fd = ::open(t.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (t.fd < 0) {
      t.io_error = last_error();
      return 0;
    }
  }
  if (auto ec = write_all(t.fd, data, size)) {
    t.io_error = *ec;
    return 0;
  }
  if (t.hasher) t.hasher->update(data, size);
  t.bytes += size;
  meter_.add(size);
  state_.completed_bytes().fetch_add(size);
  return size;
}

void TransferLoop::on_done(Transfer& t, CURLcode code) {
  curl_multi_remove_handle(multi_, t.easy);
  t.busy = false;
  --active_;
  if (t.paused) {
    t.paused = false;
    --paused_;
  }
  auto base = mirror_base(t);
  release_mirror(t);
  if (t.aborted || stop_.stop_requested()) {
    state_.completed_bytes().fetch_sub(std::min(t.bytes, state_.completed_bytes().load()));
    discard(t);
    return;
  }

  std::optional<DownloadError> failure;
  if (t.io_error) {
    failure = DownloadError::io(*t.io_error);
  } else if (code != CURLE_OK) {
    failure = DownloadError::network(http::Client::error_from(code, t.errbuf));
  } else {
    if (t.fd < 0) {  // an empty body never called the write function
      t.fd = ::open(t.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (t.fd < 0) failure = DownloadError::io(last_error());
    }
    if (!failure && !digest_matches(t.hasher, tasks_[t.task].checksum)) {
      failure = DownloadError::checksum_mismatch(t.url);
    }
  }
  if (failure) {
    std::uint64_t bytes = t.bytes;
    discard(t);
    attempt_failed(t.task, t.attempt, t.url, base, bytes, std::move(*failure));
    return;
  }

  // The file is whole and proven: sync and rename it off the loop thread.
  ++syncing_;
  int fd = t.fd;
  t.fd = -1;
  pool_.submit([this, fd, temp = t.temp, target = tasks_[t.task].file,
                result = SyncResult{t.task, t.attempt, t.url, base, t.bytes, std::nullopt}]() mutable {
    if (::fsync(fd) != 0) result.error = last_error();
    if (::close(fd) != 0 && !result.error) result.error = last_error();
    if (!result.error && ::rename(temp.c_str(), target.c_str()) != 0) result.error = last_error();
    if (result.error) ::unlink(temp.c_str());
    {
      std::lock_guard lock(synced_mutex_);
      synced_.push_back(std::move(result));
    }
    curl_multi_wakeup(multi_);
  });
}

void TransferLoop::drain_synced() {
  std::vector<SyncResult> done;
  {
    std::lock_guard lock(synced_mutex_);
    done.swap(synced_);
  }
  for (auto& r : done) {
    --syncing_;
    if (!r.error) {
      state_.completed_tasks().fetch_add(1);
    } else if (!error_ && !stop_.stop_requested()) {
      attempt_failed(r.task, r.attempt, r.url, r.mirror_base, r.bytes, DownloadError::io(*r.error));
    }
  }
}

void TransferLoop::attempt_failed(std::size_t task, int attempt, const std::string& url,
                                  const std::optional<std::string>& mirror_base, std::uint64_t bytes,
                                  DownloadError error) {
  // Bytes of a failed attempt will arrive again; progress must not count them twice.
  state_.completed_bytes().fetch_sub(std::min(bytes, state_.completed_bytes().load()));
  if (options_.log_failures) log::warn("download", "Downloaded failed: {}, retried: {}", url, attempt);
  if (mirror_base) failed_bases_[task].push_back(*mirror_base);
  if (attempt >= options_.max_attempts) {
    if (!error_) error_ = std::move(error);
    return;
  }
  retries_.push_back({task, attempt + 1});
}

void TransferLoop::discard(Transfer& t) {
  if (t.busy) {
    curl_multi_remove_handle(multi_, t.easy);
    t.busy = false;
    --active_;
    release_mirror(t);
    // The bytes of an abandoned attempt are no longer progress.
    state_.completed_bytes().fetch_sub(std::min(t.bytes, state_.completed_bytes().load()));
  }
  if (t.fd >= 0) {
    ::close(t.fd);
    t.fd = -1;
    ::unlink(t.temp.c_str());
  }
}

void TransferLoop::release_mirror(Transfer& t) {
  if (t.mirror) t.table->release(*t.mirror);
  t.mirror.reset();
}

void TransferLoop::resume_paused(Clock::time_point now) {
  if (paused_ == 0 || meter_.rate(now) > options_.speed_cap) return;
  for (auto& slot : slots_) {
    if (slot.busy && slot.paused) {
      // The write function sees the held data again and decides afresh.
      curl_easy_pause(slot.easy, CURLPAUSE_CONT);
      if (meter_.rate(Clock::now()) > options_.speed_cap) break;
    }
  }
}

std::chrono::milliseconds TransferLoop::poll_timeout(Clock::time_point now) const {
  auto until_tick = std::chrono::duration_cast<std::chrono::milliseconds>(meter_.next_tick() - now);
  auto timeout = std::clamp(until_tick, std::chrono::milliseconds{1}, kIdlePoll);
  if (paused_ > 0) timeout = std::min(timeout, kCapStep);
  return timeout;
}

}  // namespace

std::expected<void, DownloadError> run_transfers(const std::vector<DownloadTask>& tasks, const LoopOptions& options,
                                                 const DownloadState& state, std::stop_token stop) {
  if (tasks.empty()) return {};
  TransferLoop loop(tasks, options, state, std::move(stop));
  return loop.run();
}

}  // namespace tovel::download::detail
