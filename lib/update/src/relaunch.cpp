/*
 * Remembers which program to start after the exit and can replace the process by it. A request
 * stores the path before it asks for the exit, so the exit steps can already see it through
 * pending.
 */
#include "tovel/update/relaunch.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tovel::update {

void Relaunch::on_request(std::function<void()> request_exit) {
  std::lock_guard lock(mutex_);
  request_exit_ = std::move(request_exit);
}

void Relaunch::request(std::filesystem::path program) {
  // The callback is copied and called outside the lock: it may call pending, which would deadlock
  // on this non-recursive mutex.
  std::function<void()> request_exit;
  {
    std::lock_guard lock(mutex_);
    program_ = std::move(program);
    request_exit = request_exit_;
  }
  if (request_exit) request_exit();
}

std::optional<std::filesystem::path> Relaunch::pending() const {
  std::lock_guard lock(mutex_);
  return program_;
}

std::string exec_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // A mask set for this run's own signal handling would otherwise carry over into the new build.
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  ::execv(program.c_str(), argv.data());
  return std::strerror(errno);
}

}  // namespace tovel::update
