#pragma once
// A loopback file server for the download benchmark. Every file's bytes come
// from one pool generated from a seed, so every digest is known beforehand.
// The server runs in a process of its own, so that the figures of the process
// under test (CPU time, peak memory) are the download engine's alone.

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovel::bench {

class ContentPool {
 public:
  ContentPool(std::uint64_t seed, std::size_t size);

  // Hands the `size` bytes of a file starting at `offset` of the pool (wrapping
  // around) to `sink` in pieces of at most `piece` bytes; stops when it answers false.
  template <class Sink>
  bool for_each_piece(std::uint64_t offset, std::uint64_t size, std::size_t piece, Sink&& sink) const {
    std::uint64_t at = offset % bytes_.size();
    while (size > 0) {
      std::size_t n = static_cast<std::size_t>(
          std::min<std::uint64_t>({size, std::uint64_t{piece}, std::uint64_t{bytes_.size() - at}}));
      if (!sink(bytes_.data() + at, n)) return false;
      size -= n;
      at = (at + n) % bytes_.size();
    }
    return true;
  }

 private:
  std::string bytes_;
};

struct FileSpec {
  std::string path;  // the request path, "/a/objects/..."
  std::uint64_t size = 0;
  std::uint64_t offset = 0;  // into the content pool
  bool fails_first = false;  // the first request for it fails
};

// Shared between the benchmark and the server process.
struct ServerKnobs {
  std::atomic<std::uint32_t> first_byte_latency_us{0};
  std::atomic<std::uint64_t> bytes_per_second{0};  // per connection; 0: as fast as it goes
  std::atomic<std::uint64_t> connections{0};
  std::atomic<std::uint64_t> requests{0};
  std::atomic<std::uint64_t> injected_failures{0};
};

class FileServer {
 public:
  // Binds 127.0.0.1 and forks the serving process: construct it before the
  // benchmark starts any thread.
  FileServer(const ContentPool& pool, std::vector<FileSpec> files);
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  std::string base_url() const;
  pid_t pid() const { return child_; }
  ServerKnobs& knobs() { return *knobs_; }

 private:
  int port_ = 0;
  pid_t child_ = -1;
  ServerKnobs* knobs_ = nullptr;
};

}  // namespace tovel::bench
