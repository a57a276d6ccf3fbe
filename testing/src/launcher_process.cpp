/*
 * Starts a launcher binary with --bridge as a child process, its home and temp folders redirected,
 * and talks to it over HTTP on loopback. The constructor returns only once the child has printed
 * its port and token, which later requests need. Standard output comes through a pipe and gathers
 * in output_, drained on demand rather than by a thread. pid_ is -1 once the child has been
 * reaped, so later calls neither signal nor wait for it.
 */
#include "tovel/testing/launcher_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "tovel/http/client.hpp"
#include "tovel/testing/wait_until.hpp"

extern char** environ;

namespace tovel::testing {

namespace {
const http::Client& direct_client() {
  static http::Client c(http::ClientOptions{.use_system_proxy = false});
  return c;
}
}  // namespace

int count_occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  // The search resumes one character further on, so overlapping matches count: "aa" occurs twice
  // in "aaa".
  for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
  return n;
}

LauncherProcess::LauncherProcess(const std::filesystem::path& binary, const TempDataRoot& root,
                                 std::map<std::string, std::string> env) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  vars["HOME"] = root.home().string();
  vars["TMPDIR"] = root.tmp().string();
  // Applied last, so the caller's entries win over both the inherited environment and the
  // redirected folders.
  for (auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> strings;
  for (auto& [k, v] : vars) strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // envp holds pointers into strings, so this starts only when strings has stopped growing.
  for (auto& s : strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on descriptor 1 loses the close-on-exec flag, so the child keeps it while the
  // original pipe ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::string bin = binary.string();
  std::string flag = "--bridge";
  char* argv[] = {bin.data(), flag.data(), nullptr};
  if (posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
    throw std::runtime_error("cannot start the launcher");
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  out_fd_ = fds[0];

  std::regex ready(R"(Bridge listening on http://127\.0\.0\.1:(\d+)/ token=([0-9A-Za-z_-]+))");
  bool listening = wait_until(
      [&] {
        output();
        std::smatch m;
        if (std::regex_search(output_, m, ready)) {
          port_ = std::stoi(m[1]);
          token_ = m[2];
          return true;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          throw std::runtime_error("the launcher ended before listening: " + output_);
        }
        return false;
      },
      std::chrono::seconds(30));
  if (!listening) throw std::runtime_error("the launcher did not start listening: " + output_);
}

LauncherProcess::~LauncherProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
}

std::string LauncherProcess::output() {
  pollfd p{out_fd_, POLLIN, 0};
  // Stops after 20 ms of silence or at end of file, so a call may return before the child has
  // finished printing.
  while (::poll(&p, 1, 20) > 0) {
    char buf[4096];
    ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n <= 0) break;
    output_.append(buf, static_cast<std::size_t>(n));
  }
  return output_;
}

IpcAnswer LauncherProcess::invoke(const std::string& cmd, const std::string& args_json) const {
  // cmd is quoted and escaped here, but args_json is pasted in as it is and must already be valid
  // JSON.
  std::string body = "{\"cmd\":" + nlohmann::json(cmd).dump() + ",\"args\":" + args_json + "}";
  http::Request r{.method = "POST", .url = base_url() + "/ipc", .body = body};
  r.headers.emplace_back("Authorization", "Bearer " + token_);
  r.headers.emplace_back("Content-Type", "application/json");
  auto res = direct_client().send(r);
  // Status 0 marks a failed send; the body then holds the error message instead of an answer.
  if (!res) return IpcAnswer{0, res.error().message};
  return IpcAnswer{static_cast<int>(res->status), res->body};
}

int LauncherProcess::terminate() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  // The raw wait status is returned, so callers need WIFEXITED and WEXITSTATUS to get an exit
  // code.
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  output();
  return status;
}

void LauncherProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  output();
}

}  // namespace tovel::testing
