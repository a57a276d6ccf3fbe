/*
 * Puts the game's arguments on disk for as short a time as possible and finds out which Java will
 * read them. An ArgumentFile owns one file alone in its own folder. Its destructor and the
 * detached watcher thread both end in remove(), where a mutex and a flag let the deletion run
 * once. The watcher holds only a weak reference, so dropping the last owner still deletes the
 * file.
 */
#include "tovel/launch/argument_file.hpp"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/log.hpp"
#include "tovel/java_runtime/probe.hpp"

namespace tovel::launch {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::optional<std::uint32_t> java_major_version(const fs::path& java) {
  std::error_code ec;
  auto real = fs::canonical(java, ec);
  // Resolving links first matters: a link such as /usr/bin/java has no release file two levels up,
  // its target may.
  if (!ec) {
    // <home>/bin/java beside <home>/release.
    auto release = core::read_file(real.parent_path().parent_path() / "release", {.max_bytes = 1 << 16});
    if (release) {
      if (auto major = java_runtime::read_release_text(*release).major_version) return major;
    }
  }
  auto probed = java_runtime::probe_java(java, {});
  if (probed && probed->major_version > 0) return probed->major_version;
  return std::nullopt;
}

std::expected<std::shared_ptr<ArgumentFile>, LaunchError> ArgumentFile::create(const fs::path& temp,
                                                                               std::string_view text) {
  // The per-run folder is made private at start; should it be gone, it comes back private.
  if (::mkdir(temp.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(LaunchError::io(last_error()));
  std::string folder = (temp / "game-arguments-XXXXXX").string();
  if (!::mkdtemp(folder.data())) return std::unexpected(LaunchError::io(last_error()));
  auto path = fs::path(folder) / "arguments";
  // The error code is taken as an argument, before unlink and rmdir can overwrite errno.
  auto fail = [&](std::error_code ec) {
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
    return std::unexpected(LaunchError::io(ec));
  };
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(last_error());
  std::size_t done = 0;
  // A write may take only part of the text: if 4096 of 6000 bytes go out, the next round starts at
  // offset 4096 with 1904 left.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto ec = last_error();
      ::close(fd);
      return fail(ec);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail(last_error());
  // The constructor is private, so make_shared cannot reach it; weak_from_this() needs a
  // shared_ptr owner.
  return std::shared_ptr<ArgumentFile>(new ArgumentFile(path));
}

ArgumentFile::~ArgumentFile() { remove(); }

void ArgumentFile::remove() {
  std::lock_guard lock(mutex_);
  if (removed_) return;
  removed_ = true;
  ::unlink(path_.c_str());
  ::rmdir(path_.parent_path().c_str());
}

void ArgumentFile::remove_once_read() {
  int fd = ::inotify_init1(IN_CLOEXEC);
  if (fd < 0) {
    log::warn("launch", "The game's argument file is removed only when the game ends: {}", last_error().message());
    return;
  }
  // IN_CLOSE_NOWRITE fires when a descriptor opened read-only is closed, so the reader has
  // finished by then.
  if (::inotify_add_watch(fd, path_.c_str(), IN_CLOSE_NOWRITE | IN_DELETE_SELF) < 0) {
    log::warn("launch", "The game's argument file is removed only when the game ends: {}", last_error().message());
    ::close(fd);
    return;
  }
  // The watch does not keep the file's owners alive: when they let it go first, the removal ends the watch.
  std::thread([fd, file = weak_from_this()] {
    alignas(inotify_event) char buffer[4096];
    bool watching = true;
    while (watching) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_CLOSE_NOWRITE) {
          // The lock fails once the last owner is gone, and the destructor then does the removal.
          if (auto owner = file.lock()) owner->remove();
          watching = false;
        }
        if (event->mask & (IN_DELETE_SELF | IN_IGNORED)) watching = false;
        // Events vary in size: a header plus len bytes of name.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    ::close(fd);
  }).detach();
}

}  // namespace tovel::launch
