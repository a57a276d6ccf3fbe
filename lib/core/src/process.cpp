/*
 * Starts child programs in process groups of their own, waits for them with a limit and a stop
 * token, and gathers their output. Spawning prepares program path, environment and pipes, then
 * starts one reader thread for each captured stream. The readers keep text up to a limit and pass
 * lines to callbacks while the caller waits. All sides share one state, whose mutex guards the
 * exit status, the kept text and the count of open streams. A wait first takes the status and then
 * lets the readers drain, so output should be fetched after it.
 */
#include "tovel/core/process.hpp"
#include "tovel/core/error.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace tovel::core {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Output that still arrives this long after the child ended comes from a
// descendant holding the pipe; waiting for it could last forever.
constexpr std::chrono::milliseconds kDrainGrace{1000};

// The write adds to the eventfd's counter, and nothing here reads it back: once woken, the
// descriptor stays readable and every later poll sees it.
void write_wake(int fd) {
  std::uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// Rounds up, so 0.3 ms left gives 1: wait_for takes 0 for a deadline that has passed. The cap of 1
// << 30 ms, about 12 days, keeps the value within int.
int poll_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace

std::string ExitStatus::describe() const {
  return exited ? fmt::format("exit code {}", code) : fmt::format("signal {}", signal);
}

// Lives on the heap because the reader threads hold its address: a Process may be moved while they
// run, but must join them before this is freed.
struct Process::State {
  struct Stream {
    Fd fd;
    LineCallback on_line;
    std::string kept;
    bool truncated = false;
    std::jthread thread;
  };

  pid_t pid = -1;
  Fd pidfd;
  Fd wake;  // readable once the readers must stop
  std::size_t capture_limit = 0;
  std::size_t max_line = 0;

  mutable std::mutex mutex;
  std::condition_variable streams_closed;
  int open_streams = 0;
  bool reaped = false;
  bool drained = false;
  ExitStatus status;
  Stream streams[2];

  void read_stream(Stream& s) {
    std::string line;
    auto emit = [&](std::string_view piece) {
      if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
      if (s.on_line) s.on_line(piece);
    };
    char buf[8192];
    pollfd fds[2] = {{s.fd.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    while (true) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // The wake is checked before the pipe, since a descendant that keeps writing would otherwise
      // keep the reader busy forever.
      if (fds[1].revents != 0) break;
      ssize_t n = ::read(s.fd.get(), buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      std::string_view chunk(buf, static_cast<std::size_t>(n));
      {
        std::lock_guard lock(mutex);
        // With a limit of 10 and 7 bytes kept, room is 3: a chunk of 5 adds 3 and sets
        // `truncated`. Reading goes on past the limit, so the child does not block on a full pipe
        // and callbacks still get their lines.
        std::size_t room = capture_limit - std::min(capture_limit, s.kept.size());
        if (chunk.size() > room) s.truncated = true;
        s.kept.append(chunk.substr(0, room));
      }
      while (!chunk.empty()) {
        auto nl = chunk.find('\n');
        if (nl == std::string_view::npos) {
          line.append(chunk);
          chunk = {};
        } else {
          line.append(chunk.substr(0, nl));
          chunk.remove_prefix(nl + 1);
          emit(line);
          line.clear();
        }
        // An unfinished line is handed out in pieces: with max_line 4, ten bytes without a line
        // break give two pieces of 4 and leave 2 waiting. A max_line of 0 would loop forever, so
        // spawn refuses it.
        while (line.size() >= max_line) {
          emit(std::string_view(line).substr(0, max_line));
          line.erase(0, max_line);
        }
      }
    }
    if (!line.empty()) emit(line);
    // Counting down comes last: when drain sees 0, all text is kept and all callbacks have
    // returned.
    std::lock_guard lock(mutex);
    s.fd.reset();
    --open_streams;
    streams_closed.notify_all();
  }

  // Takes the child's status if it ended. Called with `mutex` held.
  bool reap_locked() {
    if (reaped) return true;
    siginfo_t info{};
    int rc;
    do {
      rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
      // Someone else reaped it (a SIGCHLD handler set to ignore): its status is lost.
      reaped = true;
      status = ExitStatus{};
      return true;
    }
    // While the child runs, waitid succeeds under WNOHANG and leaves si_pid at 0.
    if (info.si_pid != pid) return false;
    reaped = true;
    if (info.si_code == CLD_EXITED) {
      status = ExitStatus{.exited = true, .code = info.si_status, .signal = 0};
    } else {
      status = ExitStatus{.exited = false, .code = -1, .signal = info.si_status};
    }
    pidfd.reset();
    return true;
  }

  // The child leads a group whose id is its pid, so the negative pid also reaches descendants that
  // stayed in it. The lock keeps a wait from reaping between the check and the kill.
  void signal_group(int sig) {
    std::lock_guard lock(mutex);
    // While the leader is not reaped its id cannot name another process or group.
    if (!reaped && pid > 0) ::kill(-pid, sig);
  }

  // Runs once the child is reaped. The second wait needs no limit of its own: woken readers stop
  // as soon as a running callback returns. Both waits release the mutex, which the readers need to
  // count down.
  void drain() {
    std::unique_lock lock(mutex);
    if (drained) return;
    if (!streams_closed.wait_for(lock, kDrainGrace, [&] { return open_streams == 0; })) {
      write_wake(wake.get());
      streams_closed.wait(lock, [&] { return open_streams == 0; });
    }
    drained = true;
  }

  // Call this without the mutex: a reader takes it before it ends, so joining under it would
  // deadlock.
  void stop_readers() {
    if (wake.get() >= 0) write_wake(wake.get());
    for (auto& s : streams) {
      if (s.thread.joinable()) s.thread.join();
    }
  }
};

Process::Process(std::unique_ptr<State> state) : state_(std::move(state)) {}
Process::Process(Process&&) noexcept = default;
// `old` takes the present child, and its destructor kills and reaps it if it still runs.
// Overwriting the pointer alone would leave that child running.
Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Process old(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

// Kills and reaps a running child so that no zombie stays, then joins the readers before their
// state goes. This can block for the drain's grace period. A moved-from Process has no state to
// end.
Process::~Process() {
  if (!state_) return;
  bool running;
  {
    std::lock_guard lock(state_->mutex);
    running = !state_->reap_locked();
  }
  if (running) {
    state_->signal_group(SIGKILL);
    wait();
  }
  state_->stop_readers();
}

int Process::pid() const { return state_->pid; }

// Signal 0 only checks that the process exists. Just ESRCH counts as gone, since EPERM means it
// runs under another user.
bool process_gone(int pid) { return pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

bool is_launcher_variable(std::string_view entry) { return entry.starts_with("TOVEL_"); }

std::vector<std::string> launcher_variables() {
  std::vector<std::string> names;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (is_launcher_variable(entry)) names.emplace_back(entry.substr(0, entry.find('=')));
  }
  return names;
}

// Empty and relative entries are skipped, so ":bin:/usr/bin" searches /usr/bin alone. The
// regular-file test matters because access also grants X_OK on a folder.
std::optional<std::filesystem::path> find_in_path(std::string_view name, std::string_view path_value) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  while (true) {
    auto colon = path_value.find(':');
    std::string_view entry = path_value.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') {
      std::filesystem::path candidate = std::filesystem::path(entry) / name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    path_value.remove_prefix(colon + 1);
  }
}

std::expected<Process, std::error_code> Process::spawn(ProcessSpec plan) {
  if (plan.stdout_mode == ChildStream::to_stdout || plan.program.empty() || plan.max_line == 0) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  std::filesystem::path program = plan.program;
  if (program.string().find('/') == std::string::npos) {
    const char* path = std::getenv("PATH");
    auto found = find_in_path(program.string(), path ? path : "");
    if (!found) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    program = *found;
  } else if (program.is_relative()) {
    // The child changes folder before the program is opened.
    std::error_code ec;
    program = std::filesystem::absolute(program, ec);
    if (ec) return std::unexpected(ec);
  }

  std::vector<std::string> env_strings;
  if (plan.inherit_environment) {
    for (char** e = environ; *e; ++e) {
      if (!is_launcher_variable(*e)) env_strings.emplace_back(*e);
    }
  }
  auto drop = [&](std::string_view key) {
    std::erase_if(env_strings, [&](const std::string& kv) {
      return kv.size() > key.size() && kv.compare(0, key.size(), key) == 0 && kv[key.size()] == '=';
    });
  };
  for (auto& key : plan.unset_environment) drop(key);
  // Set after unset, so a key in both lists ends up set. Dropping it first leaves one entry for
  // each name.
  for (auto& [key, value] : plan.set_environment) {
    if (key.empty() || key.find('=') != std::string::npos) {
      return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    drop(key);
    env_strings.push_back(key + "=" + value);
  }
  // These pointers lead into the strings, which must not change until posix_spawn returns.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string program_string = program.string();
  std::vector<std::string> arg_strings;
  arg_strings.push_back(program_string);
  for (auto& a : plan.args) arg_strings.push_back(a);
  std::vector<char*> argv;
  for (auto& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  auto state = std::make_unique<State>();
  state->capture_limit = plan.capture_limit;
  state->max_line = plan.max_line;
  state->wake = Fd(::eventfd(0, EFD_CLOEXEC));
  if (state->wake.get() < 0) return std::unexpected(last_error());

  Fd write_ends[2];
  for (int i = 0; i < 2; ++i) {
    bool capture = (i == 0 ? plan.stdout_mode : plan.stderr_mode) == ChildStream::capture;
    if (!capture) continue;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
    state->streams[i].fd = Fd(fds[0]);
    write_ends[i] = Fd(fds[1]);
  }
  state->streams[0].on_line = std::move(plan.on_stdout_line);
  state->streams[1].on_line = std::move(plan.on_stderr_line);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  struct Cleanup {
    posix_spawn_file_actions_t* a;
    posix_spawnattr_t* t;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(a);
      posix_spawnattr_destroy(t);
    }
  } cleanup{&actions, &attr};

  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (plan.stdout_mode == ChildStream::capture) {
    posix_spawn_file_actions_adddup2(&actions, write_ends[0].get(), 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  switch (plan.stderr_mode) {
    case ChildStream::capture:
      posix_spawn_file_actions_adddup2(&actions, write_ends[1].get(), 2);
      break;
    case ChildStream::discard:
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      break;
    case ChildStream::to_stdout:
      // Actions run in the order added, so descriptor 1 is already the pipe or /dev/null here.
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
      break;
  }
  // Descriptors other threads opened without close-on-exec must not leak either.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!plan.working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, plan.working_directory.c_str());
  }

  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Ignored signals and the signal mask survive exec; resetting both frees the child from what the
  // calling thread had set.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program_string.c_str(), &actions, &attr, argv.data(), envp.data());
  if (rc != 0) return std::unexpected(std::error_code(rc, std::generic_category()));
  state->pid = pid;
  // While this process holds a write end, the reader never sees the end of the stream.
  write_ends[0].reset();
  write_ends[1].reset();
  state->pidfd = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  State* raw = state.get();
  // Counted before any reader starts: a reader that ends at once must not see a count still rising.
  for (auto& s : raw->streams) raw->open_streams += s.fd.get() >= 0 ? 1 : 0;
  for (auto& s : raw->streams) {
    if (s.fd.get() >= 0) s.thread = std::jthread([raw, &s] { raw->read_stream(s); });
  }
  return Process(std::move(state));
}

// Returns nothing when the limit passes, a stop is requested or poll fails, and leaves the child
// running. The child is checked first, so a limit of 0 still reports one that has ended. Draining
// may exceed the limit.
std::optional<ExitStatus> Process::wait_for(std::chrono::milliseconds limit, std::stop_token stop) {
  auto& st = *state_;
  auto deadline = std::chrono::steady_clock::now() + limit;
  // Declared before `on_stop` and so destroyed after it: the callback cannot write to a closed
  // descriptor.
  Fd stop_fd;
  std::optional<std::stop_callback<std::function<void()>>> on_stop;
  if (stop.stop_possible()) {
    stop_fd = Fd(::eventfd(0, EFD_CLOEXEC));
    int fd = stop_fd.get();
    on_stop.emplace(stop, std::function<void()>([fd] { write_wake(fd); }));
  }
  while (true) {
    {
      std::lock_guard lock(st.mutex);
      if (st.reap_locked()) break;
    }
    if (stop.stop_requested()) return std::nullopt;
    int timeout = poll_ms(deadline);
    if (timeout == 0) return std::nullopt;
    if (st.pidfd.get() >= 0) {
      pollfd fds[2] = {{st.pidfd.get(), POLLIN, 0}, {stop_fd.get(), POLLIN, 0}};
      if (::poll(fds, stop_fd.get() >= 0 ? 2 : 1, timeout) < 0 && errno != EINTR) {
        return std::nullopt;
      }
    } else {
      // Kernels without pidfd: look again every few milliseconds.
      pollfd fds[1] = {{stop_fd.get(), POLLIN, 0}};
      ::poll(fds, stop_fd.get() >= 0 ? 1 : 0, std::min(timeout, 10));
    }
  }
  st.drain();
  std::lock_guard lock(st.mutex);
  return st.status;
}

ExitStatus Process::wait() {
  while (true) {
    if (auto s = wait_for(std::chrono::hours(24))) return *s;
  }
}

// Does not drain, so output may still be arriving when this gives a status.
std::optional<ExitStatus> Process::try_wait() {
  std::lock_guard lock(state_->mutex);
  if (state_->reap_locked()) return state_->status;
  return std::nullopt;
}

void Process::kill() { state_->signal_group(SIGKILL); }
void Process::terminate() { state_->signal_group(SIGTERM); }

std::string Process::stdout_text() const {
  std::lock_guard lock(state_->mutex);
  return state_->streams[0].kept;
}
std::string Process::stderr_text() const {
  std::lock_guard lock(state_->mutex);
  return state_->streams[1].kept;
}
bool Process::output_truncated() const {
  std::lock_guard lock(state_->mutex);
  return state_->streams[0].truncated || state_->streams[1].truncated;
}

std::expected<ProcessResult, std::error_code> run_process(ProcessSpec plan, std::chrono::milliseconds limit,
                                                          std::stop_token stop) {
  auto child = Process::spawn(std::move(plan));
  TOVEL_TRY(child);
  ProcessResult result;
  result.status = child->wait_for(limit, stop);
  // The child is killed and waited for, so the texts below are final. `status` stays empty, and a
  // stop that coincides with the limit counts as cancelled.
  if (!result.status) {
    result.cancelled = stop.stop_requested();
    result.timed_out = !result.cancelled;
    child->kill();
    child->wait();
  }
  result.out = child->stdout_text();
  result.err = child->stderr_text();
  return result;
}

}  // namespace tovel::core
