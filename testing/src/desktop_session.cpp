/*
 * Runs child programs with their output captured, and builds a private X display and session bus
 * from two such children. A Process sends the child's standard output and error into one pipe,
 * which is drained only when a caller asks for output or waits. Liveness checks go through
 * running(), which keeps the exit status once the child is reaped. DesktopSession learns the
 * display number and bus address over a second pipe, then offers both as environment variables.
 */
#include "tovel/testing/desktop_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tovel::testing {

namespace {

// Goes through a map so each name appears once and `extra` wins: an inherited A=1 with A=2 in
// `extra` gives just A=2.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : extra) vars[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

// Reads one line a child writes to `fd` (Xvfb's display number, dbus-daemon's address).
std::string read_line(int fd, std::chrono::milliseconds limit) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c;
    // End of pipe means the writer is gone; an empty result is how the DesktopSession constructor
    // notices a failed start.
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return line;
}

}  // namespace

Process::Process(std::vector<std::string> argv, const std::map<std::string, std::string>& env) {
  int fds[2];
  // Close-on-exec keeps these descriptors out of other children, where a stray write end would
  // hold back end of file. The copies made on 1 and 2 lose the flag and stay open.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  auto strings = environment_with(env);
  std::vector<char*> envp;
  // These pointers borrow from `strings` and `argv`, so both must stay alive and unchanged until
  // the spawn returns.
  for (auto& s : strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  out_fd_ = fds[0];
}

Process::~Process() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
}

void Process::read_available(int timeout_ms) {
  if (out_fd_ < 0) return;
  pollfd p{out_fd_, POLLIN, 0};
  while (::poll(&p, 1, timeout_ms) > 0) {
    char buf[4096];
    ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n <= 0) break;
    output_.append(buf, static_cast<std::size_t>(n));
    // Only the first wait may block; later rounds just take what is already there.
    timeout_ms = 0;
  }
}

const std::string& Process::output() {
  read_available(10);
  return output_;
}

bool Process::wait_for_output(const std::string& text, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    read_available(50);
    if (output_.find(text) != std::string::npos) return true;
    if (!running()) {
      // The child may have written between the last read and its exit, so the pipe is read once
      // more before answering.
      read_available(0);
      return output_.find(text) != std::string::npos;
    }
  }
  return false;
}

bool Process::running() {
  if (status_) return false;
  int status = 0;
  // A child can be reaped only once, so its status is stored for later calls.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = status;
    return false;
  }
  return true;
}

std::optional<int> Process::wait(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (running() && std::chrono::steady_clock::now() < deadline) {
    // Reading while waiting keeps a talkative child from blocking on a full pipe and never
    // exiting.
    read_available(20);
  }
  read_available(0);
  return status_;
}

void Process::signal(int sig) {
  if (running()) ::kill(pid_, sig);
}

RunResult run(std::vector<std::string> argv, const std::map<std::string, std::string>& env) {
  Process p(std::move(argv), env);
  auto status = p.wait(std::chrono::seconds(60));
  RunResult r;
  r.output = p.output();
  // A child killed by a signal or still running after 60 seconds leaves exit_code at its default;
  // the latter is killed when `p` goes.
  if (status && WIFEXITED(*status)) r.exit_code = WEXITSTATUS(*status);
  return r;
}

DesktopSession::DesktopSession() {
  // Each child writes one line when it is ready: Xvfb its display number, dbus-daemon its address.
  auto start = [](std::vector<std::string> argv, const std::string& fd_option, std::string& line) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // With write end 7, dbus-daemon gets "--print-address=7", while Xvfb's empty option yields a
    // separate "7" after -displayfd.
    argv.push_back(fd_option + std::to_string(fds[1]));
    // The server ends with the test program even when a suite keeps its desktop to the end and the
    // destructor never runs (util-linux's setpriv sets the parent-death signal, then runs the server).
    argv.insert(argv.begin(), {"setpriv", "--pdeathsig", "KILL", "--"});
    // Process closes descriptors on exec only when marked; this one stays open for the child.
    auto p = std::make_unique<Process>(argv);
    ::close(fds[1]);
    // The parent's write end is already closed, so a child that dies early ends this read at once
    // instead of after 20 seconds.
    line = read_line(fds[0], std::chrono::seconds(20));
    ::close(fds[0]);
    return p;
  };
  std::string number;
  xvfb_ =
      start({"Xvfb", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-ac", "-noreset", "-displayfd"}, "", number);
  if (number.empty()) throw std::runtime_error("Xvfb did not start: " + xvfb_->output());
  display_ = ":" + number;
  std::string address;
  bus_daemon_ = start({"dbus-daemon", "--session", "--nofork", "--nopidfile"}, "--print-address=", address);
  if (address.empty()) throw std::runtime_error("dbus-daemon did not start: " + bus_daemon_->output());
  bus_ = address;
}

DesktopSession::~DesktopSession() {
  bus_daemon_.reset();
  xvfb_.reset();
}

std::map<std::string, std::string> DesktopSession::env() const {
  return {{"DISPLAY", display_}, {"DBUS_SESSION_BUS_ADDRESS", bus_}};
}

void DesktopSession::enter() const {
  // This changes the test program's own environment, which children started later inherit; setenv
  // is not safe while other threads read the environment.
  for (const auto& [k, v] : env()) ::setenv(k.c_str(), v.c_str(), 1);
}

}  // namespace tovel::testing
