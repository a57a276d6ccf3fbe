/*
 * Replaces files by writing a temporary beside the target and renaming it over, reads files under
 * limits, and removes temporaries that dead processes left behind. A write first follows links to
 * the real target, checks it, sweeps that target's stale temporaries, then fills, syncs and
 * renames its own. The temporary's name carries the pid of its writer, and the sweeps parse it
 * back to decide what may go, so the code that builds names and the code that parses them must
 * change together. Failures come back as error codes, either errno values or those of the category
 * defined here.
 */
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <optional>

#include <fmt/format.h>

namespace tovel::core {

namespace {

// Must run before any other call that can change errno, such as the close or unlink of a clean-up
// path.
std::error_code last_error() { return {errno, std::generic_category()}; }

class FileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "tovel-file"; }
  std::string message(int value) const override {
    switch (static_cast<FileErrc>(value)) {
      case FileErrc::not_regular:
        return "Not a regular file";
      case FileErrc::too_large:
        return "File too large";
      case FileErrc::too_many_links:
        return "Too many levels of symbolic links";
    }
    return "File error";
  }
};

// Linux's own limit on links followed while resolving one path.
constexpr int kMaxLinkHops = 40;

// Flushes the folder entry, so that a finished rename also survives a power cut. Errors are
// dropped because the new content is already in place by then.
void sync_folder(const std::filesystem::path& file) {
  auto dir = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// The pid of a name ".<base>.<pid>.<n>.tmp", when it has that form.
std::optional<pid_t> temporary_owner(std::string_view name, std::string_view base) {
  if (!name.starts_with('.') || !name.ends_with(".tmp")) return std::nullopt;
  name.remove_prefix(1);
  name.remove_suffix(4);
  // Parsed from the right because the base may hold dots itself: ".a.json.812.4.tmp" is cut to
  // "a.json.812.4", which splits into base "a.json", pid 812 and counter 4.
  auto counter_dot = name.rfind('.');
  if (counter_dot == std::string_view::npos || counter_dot == 0) return std::nullopt;
  auto pid_dot = name.rfind('.', counter_dot - 1);
  if (pid_dot == std::string_view::npos || pid_dot == 0) return std::nullopt;
  // An empty base accepts a temporary of whichever target.
  if (!base.empty() && name.substr(0, pid_dot) != base) return std::nullopt;
  auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  auto pid_text = name.substr(pid_dot + 1, counter_dot - pid_dot - 1);
  if (!digits(pid_text) || !digits(name.substr(counter_dot + 1))) return std::nullopt;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  // A run of digits too long for pid_t ends here as well, so such a file is not taken for a
  // temporary.
  if (ec != std::errc{} || pid <= 0) return std::nullopt;
  return pid;
}

std::size_t sweep(const std::filesystem::path& folder, std::string_view base) {
  auto dir_path = folder.empty() ? std::filesystem::path(".") : folder;
  DIR* dir = ::opendir(dir_path.c_str());
  if (!dir) return 0;
  std::size_t removed = 0;
  while (auto* entry = ::readdir(dir)) {
    auto pid = temporary_owner(entry->d_name, base);
    // A temporary whose process still runs may be in the middle of a write, so it stays.
    if (!pid || !process_gone(*pid)) continue;
    // An empty error code means the entry is gone; one that could not be removed is not counted
    // and does not stop the sweep.
    if (!remove_tree_at(::dirfd(dir), entry->d_name)) ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace

const std::error_category& file_category() {
  // Error categories compare by address, so one object has to serve all callers.
  static const FileCategory category;
  return category;
}

std::error_code make_error_code(FileErrc e) { return {static_cast<int>(e), file_category()}; }

// The name stays in the target's folder because a rename cannot cross file systems. The pid
// separates processes and the atomic counter separates threads and repeated writes: "/d/opt.txt"
// in process 812 gives "/d/.opt.txt.812.0.tmp", then "/d/.opt.txt.812.1.tmp".
std::filesystem::path temp_sibling(const std::filesystem::path& target) {
  static std::atomic<unsigned long> counter{0};
  return target.parent_path() /
         fmt::format(".{}.{}.{}.tmp", target.filename().string(), ::getpid(), counter.fetch_add(1));
}

bool is_temporary_name(std::string_view name) { return temporary_owner(name, {}).has_value(); }

// Works relative to open folder descriptors and does not follow links, so a link inside the tree
// is unlinked while what it points to stays.
std::error_code remove_tree_at(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Either code means the name is not a real folder but a file or a link, which a plain unlink
    // removes.
    if (errno == ENOTDIR || errno == ELOOP) {
      if (::unlinkat(parent, name, 0) != 0) return last_error();
      return {};
    }
    return last_error();
  }
  DIR* dir = ::fdopendir(fd);
  // On success the stream owns the descriptor and closedir closes it; only a failure leaves it to
  // be closed by hand.
  if (!dir) {
    const auto ec = last_error();
    ::close(fd);
    return ec;
  }
  std::error_code first;
  while (true) {
    // readdir returns null both at the end and on an error, and only errno tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0 && !first) first = last_error();
      break;
    }
    const std::string_view child = entry->d_name;
    if (child == "." || child == "..") continue;
    // A failed child does not end the loop: the rest is still removed and the first error is kept
    // for the caller.
    if (auto ec = remove_tree_at(::dirfd(dir), entry->d_name); ec && !first) first = ec;
  }
  ::closedir(dir);
  if (first) return first;
  if (::unlinkat(parent, name, AT_REMOVEDIR) != 0) return last_error();
  return {};
}

std::expected<std::filesystem::path, std::error_code> resolve_final_link(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct ::stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      // A missing path is a valid answer, so a new file can be written, also through a link whose
      // target does not exist yet.
      if (errno == ENOENT) return current;
      return std::unexpected(last_error());
    }
    if (!S_ISLNK(st.st_mode)) return current;
    // Some links, such as those in /proc, report size 0, hence the fallback length.
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n < 0) return std::unexpected(last_error());
    link.resize(static_cast<std::size_t>(n));
    std::filesystem::path next(link);
    // A relative link counts from the folder that holds it: "/a/cfg" pointing to "../b/cfg"
    // becomes "/a/../b/cfg".
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return std::unexpected(make_error_code(FileErrc::too_many_links));
}

std::size_t sweep_stale_siblings(const std::filesystem::path& target) {
  return sweep(target.parent_path(), target.filename().string());
}

std::size_t sweep_stale_temporaries(const std::filesystem::path& folder) { return sweep(folder, {}); }

std::size_t sweep_stale_temporaries_under(const std::filesystem::path& folder, std::stop_token stop) {
  namespace fs = std::filesystem;
  // The walk below yields only what lies inside the folder, so the folder itself is swept here,
  // even when a stop was already requested.
  std::size_t removed = sweep(folder, {});
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator() && !stop.stop_requested(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) removed += sweep(it->path(), {});
  }
  return removed;
}

std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                       unsigned mode) {
  return write_file_atomic(target, bytes, WriteOptions{.mode = mode});
}

std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& link_or_target,
                                                       std::string_view bytes, WriteOptions options) {
  // Renaming onto a link would replace the link itself, so the write goes to the file it leads to.
  auto resolved = resolve_final_link(link_or_target);
  TOVEL_TRY(resolved);
  const auto& target = *resolved;
  unsigned mode = options.mode;
  struct ::stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return std::unexpected(make_error_code(FileErrc::not_regular));
    // A rename would replace a file the player made read-only; it is theirs to change.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return std::unexpected(last_error());
    // Drops the file type bits and keeps the permission bits: 0100644 becomes 0644.
    if (options.keep_mode) mode = st.st_mode & 07777;
  }
  sweep_stale_siblings(target);
  auto tmp = temp_sibling(target);
  // O_EXCL makes an existing file or link of that name an error instead of writing into it.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(last_error());
  auto fail = [&](std::error_code ec) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  };
  // The mode given to open is reduced by the umask; this sets it in full.
  if (::fchmod(fd, mode) != 0) return fail(last_error());
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    // A write may take only part of the data, so the next one starts after the bytes already
    // accepted.
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // empty or partial file.
  if (::fsync(fd) != 0) return fail(last_error());
  // Does not go through the helper above, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    auto ec = last_error();
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    auto ec = last_error();
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  }
  sync_folder(target);
  return {};
}

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path, ReadLimits limits) {
  // Without O_NONBLOCK opening a FIFO waits for a writer that may never come.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(last_error());
  auto fail = [&](std::error_code ec) {
    ::close(fd);
    return std::unexpected(ec);
  };
  struct ::stat st {};
  // Asks the open descriptor rather than the path, so the checks apply to the very file that is
  // read.
  if (::fstat(fd, &st) != 0) return fail(last_error());
  if (!S_ISREG(st.st_mode)) return fail(make_error_code(FileErrc::not_regular));
  // The limit is inclusive: a file of exactly max_bytes passes.
  if (static_cast<std::uintmax_t>(st.st_size) > limits.max_bytes) return fail(make_error_code(FileErrc::too_large));
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (out.size() + static_cast<std::size_t>(n) > limits.max_bytes) return fail(make_error_code(FileErrc::too_large));
    out.append(buf, static_cast<std::size_t>(n));
    // With exact_size, a file that yields more than its reported size is refused at once, for
    // example one that reports 0 bytes but has content.
    if (limits.exact_size && out.size() > static_cast<std::size_t>(st.st_size)) {
      return fail(make_error_code(FileErrc::not_regular));
    }
  }
  ::close(fd);
  // The other direction: the file ended before its reported size, for instance because it was cut
  // while being read.
  if (limits.exact_size && out.size() != static_cast<std::size_t>(st.st_size)) {
    return std::unexpected(make_error_code(FileErrc::not_regular));
  }
  return out;
}

}  // namespace tovel::core
