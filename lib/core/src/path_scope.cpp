#include "tovel/core/path_scope.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <string>
#include <vector>

namespace tovel::core {

namespace fs = std::filesystem;

namespace {

// Linux's own limit on links followed while resolving one path.
constexpr int kMaxLinkHops = 40;

// Whether the UTF-8 sequence at name[i] is one a plain name may not hold beyond
// the ASCII controls: a C1 control (U+0085 among them, a line end to readers that
// honour Unicode's), the line and paragraph separators U+2028 and U+2029, or a
// bidirectional control (U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069),
// which makes a name show differently from the bytes it holds.
bool is_refused_sequence(std::string_view name, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(name[k]); };
  if (byte(i) == 0xC2) return i + 1 < name.size() && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F;
  if (byte(i) != 0xE2 || i + 2 >= name.size()) return false;
  const unsigned second = byte(i + 1);
  const unsigned third = byte(i + 2);
  if (second == 0x80) return third == 0x8E || third == 0x8F || (third >= 0xA8 && third <= 0xAE);
  if (second == 0x81) return third >= 0xA6 && third <= 0xA9;
  return false;
}

// An open directory: resolving walks the path from one to the next, so each
// component is looked up once in its folder, never by the whole prefix again.
class DirFd {
 public:
  explicit DirFd(int fd = -1) : fd_(fd) {}
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  ~DirFd() { reset(-1); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

int open_dir(int at, const char* name) { return ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

// Pushes the components of `text` so that its first one is taken next.
void push_components(std::vector<std::string_view>& pending, std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t slash = text.rfind('/', end - 1);
    const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    if (end > begin) pending.push_back(text.substr(begin, end - begin));
    if (slash == std::string_view::npos) break;
    end = slash;
  }
}

}  // namespace

bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7f) return false;
    if (u >= 0xC2 && is_refused_sequence(name, i)) return false;
  }
  return true;
}

std::expected<fs::path, PathMiss> real_path(const fs::path& path, MissingTail tail) {
  const std::string& text = path.native();
  // The system reads a path only up to its first NUL: what follows would be judged here and never reached.
  if (text.find('\0') != std::string::npos) return std::unexpected(PathMiss::Invalid);
  if (text.size() >= PATH_MAX) return std::unexpected(PathMiss::TooLong);
  if (!path.is_absolute()) return std::unexpected(PathMiss::Outside);

  DirFd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return std::unexpected(PathMiss::Missing);
  // The resolved path so far, without its leading "/": `dir` is its folder, or
  // the folder of its last component when that is a file.
  std::string real;
  bool at_file = false;
  // Components still to take, the next one last. A link's target goes on top;
  // targets are kept here while their components wait.
  std::vector<std::string_view> pending;
  std::deque<std::string> targets;
  push_components(pending, text);
  // Components appended as written since the last one that exists.
  std::size_t missing = 0;
  int hops = 0;
  std::string name;
  while (!pending.empty()) {
    const std::string_view part = pending.back();
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      // Over a missing component ".." steps back to its real folder, where resolving goes on.
      const auto slash = real.rfind('/');
      real.resize(slash == std::string::npos ? 0 : slash);
      if (missing > 0) {
        --missing;
      } else if (at_file) {
        at_file = false;
      } else {
        dir.reset(open_dir(dir.get(), ".."));
        if (!dir.valid()) return std::unexpected(PathMiss::Missing);
      }
      continue;
    }
    auto append = [&] {
      if (!real.empty()) real.push_back('/');
      real.append(part);
    };
    if (missing > 0) {
      ++missing;
      append();
      continue;
    }
    // Nothing lies below a file.
    if (at_file) return std::unexpected(PathMiss::Missing);
    name.assign(part);
    struct ::stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || tail == MissingTail::Refused) return std::unexpected(PathMiss::Missing);
      missing = 1;
      append();
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      if (++hops > kMaxLinkHops) return std::unexpected(PathMiss::Missing);
      std::string target(PATH_MAX, '\0');
      const ssize_t n = ::readlinkat(dir.get(), name.c_str(), target.data(), target.size());
      if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return std::unexpected(PathMiss::Missing);
      target.resize(static_cast<std::size_t>(n));
      // A relative target continues from the link's own folder, which `dir` still is.
      if (target.starts_with('/')) {
        real.clear();
        dir.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) return std::unexpected(PathMiss::Missing);
      }
      push_components(pending, targets.emplace_back(std::move(target)));
      continue;
    }
    append();
    if (S_ISDIR(st.st_mode)) {
      dir.reset(open_dir(dir.get(), name.c_str()));
      if (!dir.valid()) return std::unexpected(PathMiss::Missing);
    } else {
      at_file = true;
    }
  }
  if (real.size() + 1 >= PATH_MAX) return std::unexpected(PathMiss::TooLong);
  return fs::path("/" + real);
}

bool is_within(const fs::path& path, const fs::path& root) {
  auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

std::expected<fs::path, PathMiss> resolve_below(const fs::path& path, const fs::path& root, MissingTail tail) {
  auto real_root = real_path(root, MissingTail::Allowed);
  if (!real_root) return std::unexpected(PathMiss::Outside);
  auto real = real_path(path, tail);
  if (!real) return real;
  if (*real == *real_root || !is_within(*real, *real_root)) return std::unexpected(PathMiss::Outside);
  return real;
}

}  // namespace tovel::core
