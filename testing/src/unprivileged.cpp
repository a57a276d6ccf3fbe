/*
 * Runs a callback in a forked child, as an unprivileged user when the caller is root, and returns
 * its string through a pipe. Setup failures, hangs and crashes come back as strings too, so a
 * caller tells them apart by their text.
 */
#include "tovel/testing/unprivileged.hpp"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace tovel::testing {

namespace {

constexpr uid_t kNobody = 65534;

// lchown changes a symbolic link itself and not its target, so a link leading out of the tree
// leaves that target's owner alone.
void give_tree(const std::filesystem::path& tree) {
  std::error_code ec;
  ::lchown(tree.c_str(), kNobody, kNobody);
  for (auto it = std::filesystem::recursive_directory_iterator(tree, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    ::lchown(it->path().c_str(), kNobody, kNobody);
  }
}

}  // namespace

std::string run_unprivileged(const std::filesystem::path& tree, const std::function<std::string()>& body, int seconds) {
  const bool root = ::geteuid() == 0;
  if (root) give_tree(tree);
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    std::string answer;
    // Groups go first: after setuid the process may no longer change them.
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      answer = "could not drop privileges";
    } else {
      answer = body();
    }
    std::size_t done = 0;
    while (done < answer.size()) {
      ssize_t n = ::write(fds[1], answer.data() + done, answer.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string answer;
  bool timed_out = false;
  char buf[4096];
  while (true) {
    pollfd p{fds[0], POLLIN, 0};
    // The limit applies to each wait, so it restarts with every chunk received.
    int r = ::poll(&p, 1, seconds * 1000);
    if (r == 0) {
      timed_out = true;
      break;
    }
    if (r < 0 && errno == EINTR) continue;
    // End of file arrives only once every write end is closed, including the parent's copy, closed
    // above.
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // Killing first keeps waitpid from blocking on a hung child.
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (timed_out) return "the child hung";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child crashed: " + answer;
  return answer;
}

}  // namespace tovel::testing
