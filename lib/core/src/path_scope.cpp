#include "tovel/core/path_scope.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string>

namespace tovel::core {

namespace fs = std::filesystem;

namespace {

// Linux's own limit on links followed while resolving one path.
constexpr int kMaxLinkHops = 40;

void push_components(std::deque<std::string>& pending, const fs::path& path) {
  std::deque<std::string> parts;
  for (const auto& part : path.relative_path()) parts.push_back(part.string());
  pending.insert(pending.begin(), parts.begin(), parts.end());
}

}  // namespace

bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7f;
  });
}

std::expected<fs::path, PathMiss> real_path(const fs::path& path, MissingTail tail) {
  if (!path.is_absolute()) return std::unexpected(PathMiss::Outside);
  fs::path real = "/";
  std::deque<std::string> pending;
  push_components(pending, path);
  // Components appended as written since the last one that exists.
  std::size_t missing = 0;
  int hops = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Over a missing component ".." steps back to its real folder, where resolving goes on.
      real = real.parent_path();
      if (missing > 0) --missing;
      continue;
    }
    fs::path next = real / part;
    if (missing > 0) {
      ++missing;
      real = std::move(next);
      continue;
    }
    struct ::stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno != ENOENT || tail == MissingTail::Refused) return std::unexpected(PathMiss::Missing);
      missing = 1;
      real = std::move(next);
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      real = std::move(next);
      continue;
    }
    if (++hops > kMaxLinkHops) return std::unexpected(PathMiss::Missing);
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(PathMiss::Missing);
    target.resize(static_cast<std::size_t>(n));
    fs::path to(target);
    // A relative target continues from the link's own folder, which `real` still is.
    if (to.is_absolute()) real = "/";
    push_components(pending, to);
  }
  return real;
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
