#include "transfer_loop.hpp"

#include <curl/curl.h>
#include <sched.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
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

#include "file_sink.hpp"
#include "in_flight_window.hpp"
#include "tovel/core/log.hpp"
#include "tovel/download/speed_meter.hpp"
#include "tovel/http/client.hpp"
#include "writer_pool.hpp"

namespace tovel::download::detail {

namespace {

namespace fs = std::filesystem;
using Clock = SpeedMeter::Clock;

// Large reads mean fewer callbacks; a cap wants small steps. Every transfer
// in flight holds a buffer of this size, allocated as it starts.
constexpr long kBufferSize = 128 * 1024;
constexpr long kCappedBufferSize = 16 * 1024;
constexpr std::chrono::milliseconds kCapStep{100};
constexpr std::chrono::milliseconds kIdlePoll{1000};
// Socket events taken from the kernel at once.
constexpr int kEvents = 64;
// Threads that sync proven files. A round of the group commit needs one for
// each file system; where files are synced one by one instead, each waits for
// the disk (and a journal commit), and the more wait together, the more files
// one flush or commit covers. They sleep while they wait, so their number does
// not follow the core count: with a hundred transfers in flight, sixteen held a
// batch of small files on a disk without a journal to the pace of its flushes.
constexpr std::size_t kSyncThreads = 64;
// Threads that write bodies. Two take the loop's share and more; four spent a
// third more processor time in all. Never more than the cores this process may
// use.
constexpr std::size_t kMostWriterThreads = 2;
// One thread creates the temporary files as attempts start, most of them done
// by the time the body's first bytes come back. One, not several: creates in
// one folder take an inode from the same block group, and side by side they
// fought over it (a collision searches the group again under its lock): with
// eight the whole install took half as much processor time again as with one,
// and finished later. One keeps up with thousands of files a second.
constexpr std::size_t kOpenerThreads = 1;
// SHA-1 files in a batch from which a lane hasher is started.
constexpr std::size_t kSha1LanesWorthIt = 8;

// A lane hasher pays off once files are many enough to fill its lanes now and then.
bool wants_lanes(const std::vector<DownloadTask>& tasks) {
  if (!hash::LaneHasher::available()) return false;
  const auto sha1 = std::count_if(tasks.begin(), tasks.end(), [](const DownloadTask& t) {
    return t.checksum.algorithm == Checksum::Algorithm::Sha1;
  });
  return static_cast<std::size_t>(sha1) >= kSha1LanesWorthIt;
}

// The soft limit on open descriptors; 0: none.
std::uint64_t descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return limit.rlim_cur;
}

// Threads for a pool of at most `most`, never more than the cores this process may use.
std::size_t threads_for_cores(std::size_t most) {
  cpu_set_t set;
  CPU_ZERO(&set);
  const std::size_t cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return std::clamp<std::size_t>(cores, 1, most);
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

  std::shared_ptr<FileSink> sink;
  std::uint64_t bytes = 0;
  bool aborted = false;
  bool paused = false;
  bool sized = false;
  char errbuf[CURL_ERROR_SIZE] = {0};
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
        multi_(curl_multi_init()),
        epoll_(::epoll_create1(EPOLL_CLOEXEC)),
        wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
        slots_(std::min(options.max_in_flight, std::max<std::size_t>(tasks.size(), 1))),
        window_(slots_.size()),
        most_finishing_(most_finishing(slots_.size(), descriptor_limit())),
        commits_(std::min(kSyncThreads, std::max<std::size_t>(tasks.size(), 1))),
        lanes_(wants_lanes(tasks) ? std::make_unique<hash::LaneHasher>() : nullptr),
        writers_(std::min(threads_for_cores(kMostWriterThreads), std::max<std::size_t>(tasks.size(), 1))),
        openers_(kOpenerThreads),
        context_{openers_,     writers_, commits_,
                 lanes_.get(), pieces_,  [this](AttemptEnd end) { report(std::move(end)); }} {
    for (auto& slot : slots_) slot.loop = this;
    if (epoll_ >= 0 && wake_ >= 0) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = wake_;
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    }
  }

  ~TransferLoop() {
    for (auto& slot : slots_) {
      if (slot.busy) drop(slot);
    }
    wait_idle();
    for (auto& slot : slots_) {
      if (slot.easy) curl_easy_cleanup(slot.easy);
    }
    // Closing its connections, the multi handle still reports their sockets.
    curl_multi_cleanup(multi_);
    if (wake_ >= 0) ::close(wake_);
    if (epoll_ >= 0) ::close(epoll_);
  }

  std::expected<void, DownloadError> run();

  static size_t on_write(char* data, size_t size, size_t n, void* user);
  static int on_socket(CURL* easy, curl_socket_t socket, int what, void* user, void* socket_data);
  static int on_timer(CURLM* multi, long timeout_ms, void* user);

 private:
  struct Pending {
    std::size_t task;
    int attempt;
  };

  bool has_waiting_tasks() const { return !retries_.empty() || next_ < tasks_.size(); }
  bool has_startable() const { return has_waiting_tasks() && active_ < window_.size() && finishing_ < most_finishing_; }
  // Every transfer the window allows is under way and more wait to start:
  // time the loop now spends idle is time spent waiting on the network.
  // A transfer held back by the speed cap waits on the cap instead.
  bool window_full() const {
    return has_waiting_tasks() && active_ >= window_.size() && finishing_ < most_finishing_ && paused_ == 0;
  }
  bool finished() const { return active_ == 0 && finishing_ == 0 && retries_.empty() && next_ >= tasks_.size(); }
  Transfer& free_slot() {
    return *std::find_if(slots_.begin(), slots_.end(), [](const Transfer& slot) { return !slot.busy; });
  }

  // The options every attempt of a slot shares, set once rather than again for
  // every attempt. The receive buffer is not kept by this: libcurl allocates it
  // as each transfer starts and frees it as it ends, handle kept or not.
  void configure(Transfer& t);
  void fill_slots();
  void start(Transfer& t, Pending p);
  size_t write(Transfer& t, const char* data, size_t size);
  void on_done(Transfer& t, CURLcode code);
  // Ends a running attempt without keeping anything it wrote.
  void drop(Transfer& t);
  void end_transfer(Transfer& t, std::optional<DownloadError> error);
  void report(AttemptEnd end);
  void wake();
  // Waits for the sockets, a wake-up or libcurl's timer, and lets libcurl act on what happened.
  void wait_and_act(Clock::time_point now);
  void drain_ended();
  void attempt_failed(const AttemptEnd& end, DownloadError error);
  void resume_paused(Clock::time_point now);
  std::chrono::milliseconds poll_timeout(Clock::time_point now) const;
  std::optional<std::error_code> ensure_parent(const fs::path& file);
  // Openers hand files to the writers, writers to the lane hasher, and both to the commits.
  void wait_idle() {
    openers_.wait_idle();
    writers_.wait_idle();
    if (lanes_) lanes_->wait_idle();
    commits_.wait_idle();
  }
  bool over_cap(Clock::time_point now) const { return options_.speed_cap > 0 && meter_.rate(now) > options_.speed_cap; }

  const std::vector<DownloadTask>& tasks_;
  const LoopOptions& options_;
  DownloadState state_;
  std::stop_token stop_;
  SpeedMeter meter_;
  CURLM* multi_ = nullptr;
  int epoll_ = -1;
  int wake_ = -1;                           // an eventfd: other threads wake the loop through it
  std::optional<Clock::time_point> timer_;  // when libcurl wants to act next
  std::vector<Transfer> slots_;
  InFlightWindow window_;
  std::size_t most_finishing_;
  Clock::time_point stretch_start_ = Clock::now();
  Clock::duration waited_full_{};
  std::size_t active_ = 0;
  std::size_t paused_ = 0;
  std::size_t next_ = 0;
  std::size_t finishing_ = 0;
  std::deque<Pending> retries_;
  std::unordered_map<std::size_t, std::vector<std::string>> failed_bases_;
  std::unordered_set<std::string> made_dirs_;
  std::optional<DownloadError> error_;

  std::mutex ended_mutex_;
  std::vector<AttemptEnd> ended_;

  // Declared last: destroyed first, after their threads have run every job,
  // each before the threads it hands files to.
  PieceStock pieces_;
  GroupCommit commits_;
  std::unique_ptr<hash::LaneHasher> lanes_;
  WriterPool writers_;
  WriterPool openers_;
  SinkContext context_;
};

std::expected<void, DownloadError> TransferLoop::run() {
  if (!multi_ || epoll_ < 0 || wake_ < 0)
    return std::unexpected(DownloadError::io("could not start the transfer loop"));
  const auto most = static_cast<long>(slots_.size());
  // By default libcurl keeps four connections for each transfer added at the
  // moment and closes the rest; when few transfers run for a moment (while
  // files are committed) that would throw away connections needed right after.
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 2 * most);
  // Where the server speaks HTTP/2 the transfers share its connections (each
  // waits for one being opened rather than opening its own, see start):
  // a hundred in flight then cost a handshake or two, not a hundred. One host
  // never gets more connections than there may be transfers, so a server that
  // speaks only HTTP/1.1 still gets one for each. Both count only this loop's
  // connections, which it keeps apart from the process-wide cache.
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, most);
  // libcurl is told which socket is ready rather than asked to look at them
  // all: it then works on that transfer alone, where a full pass costs a
  // system call for every transfer in flight, and a hundred in flight made
  // the loop's work grow with their number.
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &TransferLoop::on_socket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &TransferLoop::on_timer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  {
    // Wakes the loop the moment the caller cancels; it then drops every transfer.
    std::stop_callback on_stop(stop_, [this] { wake(); });
    stretch_start_ = Clock::now();
    while (!error_) {
      if (stop_.stop_requested()) {
        error_ = DownloadError::aborted();
        break;
      }
      drain_ended();
      if (error_) break;
      fill_slots();
      if (error_) break;
      if (finished()) break;

      wait_and_act(Clock::now());
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        on_done(*t, msg->data.result);
      }

      auto now = Clock::now();
      if (meter_.tick(now)) state_.speed().store(meter_.speed());
      resume_paused(now);
      if (now - stretch_start_ >= InFlightWindow::kStretch) {
        window_.observe(now - stretch_start_, waited_full_);
        stretch_start_ = now;
        waited_full_ = {};
      }
    }
    for (auto& slot : slots_) {
      if (slot.busy) drop(slot);
    }
  }
  // Files already proven keep their place even when the batch ends early.
  wait_idle();
  drain_ended();
  if (error_) return std::unexpected(*error_);
  return {};
}

void TransferLoop::wait_and_act(Clock::time_point now) {
  auto timeout = poll_timeout(now);
  const bool full = window_full();
  // While the window may still grow, the loop looks at it at the end of every stretch.
  if (full && window_.size() < window_.most()) timeout = std::min(timeout, InFlightWindow::kStretch);
  if (timer_) {
    // Rounded up: woken a moment early, the loop would only spin until the timer is due.
    const auto due = std::chrono::ceil<std::chrono::milliseconds>(*timer_ - now);
    timeout = std::clamp(due, std::chrono::milliseconds{0}, timeout);
  }
  epoll_event events[kEvents];
  const int n = ::epoll_wait(epoll_, events, kEvents, static_cast<int>(timeout.count()));
  if (full) waited_full_ += Clock::now() - now;
  int running = 0;
  for (int i = 0; i < n; ++i) {
    const int fd = events[i].data.fd;
    if (fd == wake_) {
      std::uint64_t count = 0;
      while (::read(wake_, &count, sizeof count) > 0) {
      }
      continue;
    }
    int flags = 0;
    if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLRDHUP)) flags |= CURL_CSELECT_IN;
    if (events[i].events & EPOLLOUT) flags |= CURL_CSELECT_OUT;
    if (events[i].events & EPOLLERR) flags |= CURL_CSELECT_ERR;
    curl_multi_socket_action(multi_, fd, flags, &running);
  }
  if (timer_ && *timer_ <= Clock::now()) {
    // libcurl sets the next time while it acts.
    timer_.reset();
    curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
  }
}

int TransferLoop::on_socket(CURL*, curl_socket_t socket, int what, void* user, void*) {
  auto& loop = *static_cast<TransferLoop*>(user);
  if (what == CURL_POLL_REMOVE) {
    ::epoll_ctl(loop.epoll_, EPOLL_CTL_DEL, socket, nullptr);
    return 0;
  }
  epoll_event ev{};
  ev.events = (what & CURL_POLL_IN ? EPOLLIN | EPOLLRDHUP : 0u) | (what & CURL_POLL_OUT ? EPOLLOUT : 0u);
  ev.data.fd = socket;
  if (::epoll_ctl(loop.epoll_, EPOLL_CTL_MOD, socket, &ev) != 0 && errno == ENOENT) {
    ::epoll_ctl(loop.epoll_, EPOLL_CTL_ADD, socket, &ev);
  }
  return 0;
}

int TransferLoop::on_timer(CURLM*, long timeout_ms, void* user) {
  auto& loop = *static_cast<TransferLoop*>(user);
  if (timeout_ms < 0)
    loop.timer_.reset();
  else
    loop.timer_ = Clock::now() + std::chrono::milliseconds(timeout_ms);
  return 0;
}

void TransferLoop::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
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

void TransferLoop::configure(Transfer& t) {
  CURL* easy = t.easy;
  // The loop's own connections: see the limits in run().
  (options_.client ? *options_.client : http::client()).configure(easy, http::Client::Connections::OwnMulti);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errbuf);
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TransferLoop::on_write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, options_.speed_cap > 0 ? kCappedBufferSize : kBufferSize);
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
  std::optional<std::string> base;
  if (t.table) {
    static const std::vector<std::string> kNoneFailed;
    const auto failed = failed_bases_.find(p.task);
    t.mirror = t.table->acquire(failed == failed_bases_.end() ? kNoneFailed : failed->second);
    if (t.mirror) {
      base = t.table->entry(*t.mirror).base;
      t.url = mirror_address(task.url, *prefix, *base);
    }
  }

  AttemptEnd identity{p.task, p.attempt, t.url, base, 0, std::nullopt};
  auto fail_now = [&](DownloadError error) {
    if (t.mirror) t.table->release(*t.mirror);
    t.mirror.reset();
    attempt_failed(identity, std::move(error));
  };
  if (auto ec = ensure_parent(task.file)) return fail_now(DownloadError::io(*ec));

  t.sink = std::make_shared<FileSink>(context_, std::move(identity), task.file, task.checksum);
  t.sink->open();
  t.bytes = 0;
  t.aborted = false;
  t.paused = false;
  t.sized = false;
  t.errbuf[0] = '\0';

  if (!t.easy) {
    // A slot's handle is made the first time the window reaches it.
    t.easy = curl_easy_init();
    if (t.easy) configure(t);
  }
  CURL* easy = t.easy;
  // Only TLS offers HTTP/2 here; over plain HTTP waiting for a connection to
  // learn whether it multiplexes would hold every transfer for a first answer.
  if (easy) curl_easy_setopt(easy, CURLOPT_PIPEWAIT, ::strncasecmp(t.url.c_str(), "https:", 6) == 0 ? 1L : 0L);
  if (!easy || curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str()) != CURLE_OK ||
      curl_multi_add_handle(multi_, easy) != CURLM_OK) {
    ++finishing_;
    t.sink->finish(0, DownloadError::aborted());
    t.sink.reset();
    return fail_now(DownloadError::network(http::Error{http::ErrorKind::Transfer, "could not start a transfer"}));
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
  if (options_.speed_cap > 0 && over_cap(Clock::now())) {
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
  if (!t.sized) {
    t.sized = true;
    curl_off_t length = -1;
    if (options_.total_from_response && !tasks_[t.task].size_bytes &&
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
      state_.total_bytes().store(static_cast<std::uint64_t>(length));
    }
  }
  if (!t.sink->append(data, size)) return 0;  // the sink holds the I/O error
  t.bytes += size;
  meter_.add(size);
  state_.completed_bytes().fetch_add(size);
  return size;
}

void TransferLoop::on_done(Transfer& t, CURLcode code) {
  if (t.aborted || stop_.stop_requested()) {
    drop(t);
    return;
  }
  std::optional<DownloadError> error;
  if (code != CURLE_OK) error = DownloadError::network(http::Client::error_from(code, t.errbuf));
  end_transfer(t, std::move(error));
}

void TransferLoop::drop(Transfer& t) { end_transfer(t, DownloadError::aborted()); }

void TransferLoop::end_transfer(Transfer& t, std::optional<DownloadError> error) {
  curl_multi_remove_handle(multi_, t.easy);
  t.busy = false;
  --active_;
  if (t.paused) {
    t.paused = false;
    --paused_;
  }
  if (t.mirror) t.table->release(*t.mirror);
  t.mirror.reset();
  // The sink reports how the attempt ended once its bytes are written and checked.
  ++finishing_;
  t.sink->finish(t.bytes, std::move(error));
  t.sink.reset();
}

void TransferLoop::report(AttemptEnd end) {
  bool first = false;
  {
    std::lock_guard lock(ended_mutex_);
    first = ended_.empty();
    ended_.push_back(std::move(end));
  }
  // The loop takes every ended attempt at once, so only the first one after it
  // last looked needs to wake it: a wake-up per file costs a write and, when
  // the loop sleeps, a switch to another core.
  if (first) wake();
}

void TransferLoop::drain_ended() {
  std::vector<AttemptEnd> ended;
  {
    std::lock_guard lock(ended_mutex_);
    ended.swap(ended_);
  }
  for (auto& end : ended) {
    --finishing_;
    if (!end.error) {
      state_.completed_tasks().fetch_add(1);
      continue;
    }
    // The bytes of a failed or dropped attempt will arrive again, or not at all.
    state_.completed_bytes().fetch_sub(std::min(end.bytes, state_.completed_bytes().load()));
    if (end.error->kind == DownloadError::Kind::Aborted || error_ || stop_.stop_requested()) continue;
    attempt_failed(end, std::move(*end.error));
  }
}

void TransferLoop::attempt_failed(const AttemptEnd& end, DownloadError error) {
  if (options_.log_failures) log::warn("download", "Downloaded failed: {}, retried: {}", end.url, end.attempt);
  if (end.mirror_base) failed_bases_[end.task].push_back(*end.mirror_base);
  if (end.attempt >= options_.max_attempts) {
    if (!error_) error_ = std::move(error);
    return;
  }
  retries_.push_back({end.task, end.attempt + 1});
}

void TransferLoop::resume_paused(Clock::time_point now) {
  if (paused_ == 0 || over_cap(now)) return;
  for (auto& slot : slots_) {
    if (slot.busy && slot.paused) {
      // The write function sees the held data again and decides afresh.
      curl_easy_pause(slot.easy, CURLPAUSE_CONT);
      if (over_cap(Clock::now())) break;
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
