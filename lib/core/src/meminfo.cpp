/*
 * Reads the kernel's memory counters and turns them into byte counts. One function fills a buffer
 * from /proc/meminfo and hands over just the bytes it got; the other cuts them into lines and
 * keeps four known keys. A file that cannot be opened gives a default MemoryInfo, not an error.
 */
#include "tovel/core/meminfo.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>

namespace tovel::core {

MemoryInfo parse_memory_info(std::string_view text) {
  MemoryInfo info;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // "Dirty:            1234 kB"
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const auto key = line.substr(0, colon);
    auto value = line.substr(colon + 1);
    // With nothing but spaces after the colon the search gives npos, which min turns into the full
    // length: the value becomes empty and from_chars rejects it.
    value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
    std::uint64_t kib = 0;
    const auto [rest, ec] = std::from_chars(value.data(), value.data() + value.size(), kib);
    // "1234 kB" passes and gives 1263616 bytes; a number without that exact unit is skipped.
    if (ec != std::errc{} || std::string_view(rest, value.data() + value.size()) != " kB") continue;
    const std::uint64_t bytes = kib * 1024;
    if (key == "MemAvailable")
      info.available = bytes;
    else if (key == "MemFree")
      info.free = bytes;
    else if (key == "Dirty")
      info.dirty = bytes;
    else if (key == "Writeback")
      info.writeback = bytes;
  }
  return info;
}

MemoryInfo memory_info() {
  // Some 1.5 KB; read without a stream, since the downloads read it once for every group of files they sync.
  std::array<char, 16384> buffer;
  const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::size_t size = 0;
  while (size < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + size, buffer.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return parse_memory_info({buffer.data(), size});
}

}  // namespace tovel::core
