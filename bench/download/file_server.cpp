/*
 * Serves pool bytes over HTTP on loopback from a forked child, with one thread per connection. The
 * constructor maps the knobs, binds and listens, then forks; the parent gets the port back while
 * the child stays in its accept loop until it is killed. Each request is looked up by path,
 * possibly delayed or made to fail, then streamed from the pool at the set rate. Both processes
 * use the same knobs, so settings reach the child and counts come back through atomics alone.
 */
#include "file_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace tovel::bench {

namespace {

std::uint64_t splitmix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a client that has gone
// away into a false return instead of a SIGPIPE that would end the whole server.
bool send_all(int fd, const char* data, std::size_t size, int flags = 0) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, flags | MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

class Serving {
 public:
  Serving(const ContentPool& pool, std::vector<FileSpec> files, ServerKnobs& knobs)
      : pool_(pool), files_(std::move(files)), attempts_(files_.size()), knobs_(knobs) {
    for (std::size_t i = 0; i < files_.size(); ++i) index_.emplace(files_[i].path, i);
  }

  [[noreturn]] void run(int listener) {
    while (true) {
      int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      knobs_.connections.fetch_add(1);
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // The detached thread keeps using this object, which holds because run never returns.
      std::thread([this, fd] { connection(fd); }).detach();
    }
  }

 private:
  void connection(int fd) {
    std::string buffer;
    char chunk[16384];
    while (true) {
      std::size_t end;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
          ::close(fd);
          return;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      std::string head = buffer.substr(0, end);
      // Bytes after the blank line stay in the buffer: they may already be the start of the next
      // request.
      buffer.erase(0, end + 4);
      bool keep = answer(fd, head) && head.find("Connection: close") == std::string::npos;
      if (!keep) {
        ::close(fd);
        return;
      }
    }
  }

  // Answers one request; false when the connection must end.
  bool answer(int fd, const std::string& head) {
    knobs_.requests.fetch_add(1);
    auto sp1 = head.find(' ');
    auto sp2 = head.find(' ', sp1 + 1);
    std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    auto it = index_.find(path);
    if (it == index_.end()) {
      static constexpr std::string_view kMissing = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
      return send_all(fd, kMissing.data(), kMissing.size());
    }
    const FileSpec& file = files_[it->second];
    if (auto us = knobs_.first_byte_latency_us.load()) std::this_thread::sleep_for(std::chrono::microseconds(us));

    // fetch_add lets exactly one request see 0, even when several arrive together. Files at even
    // indexes then answer 503 and keep the connection; those at odd indexes announce the full size
    // but send half.
    bool fail = file.fails_first && attempts_[it->second].fetch_add(1) == 0;
    if (fail) knobs_.injected_failures.fetch_add(1);
    if (fail && it->second % 2 == 0) {
      static constexpr std::string_view kBusy = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\n\r\nbusy";
      return send_all(fd, kBusy.data(), kBusy.size());
    }
    char header[160];
    int len = std::snprintf(header, sizeof header,
                            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: %llu\r\n\r\n",
                            static_cast<unsigned long long>(file.size));
    if (!send_all(fd, header, static_cast<std::size_t>(len), MSG_MORE)) return false;
    // A failing transfer breaks off half-way through its body.
    std::uint64_t to_send = fail ? file.size / 2 : file.size;
    std::uint64_t rate = knobs_.bytes_per_second.load();
    // About a fiftieth of a second of data, kept between 1024 bytes and 256 KiB: at 10,000,000
    // bytes per second, 200,000 bytes every 20 ms.
    std::size_t piece = rate ? std::max<std::size_t>(1024, std::min<std::uint64_t>(256 * 1024, rate / 50)) : 256 * 1024;
    auto start = std::chrono::steady_clock::now();
    std::uint64_t sent = 0;
    bool ok = pool_.for_each_piece(file.offset, to_send, piece, [&](const char* data, std::size_t n) {
      if (!send_all(fd, data, n)) return false;
      sent += n;
      if (rate) {
        // The deadline counts from the start of the body, so time spent sending or oversleeping is
        // made up by later pieces.
        std::this_thread::sleep_until(start + std::chrono::microseconds(sent * 1'000'000 / rate));
      }
      return true;
    });
    // After a half body the connection must close, or the client would wait for the rest.
    return ok && !fail;
  }

  const ContentPool& pool_;
  std::vector<FileSpec> files_;
  std::unordered_map<std::string, std::size_t> index_;
  // Sized from files_, so it must stay declared after it.
  std::vector<std::atomic<std::uint32_t>> attempts_;
  ServerKnobs& knobs_;
};

}  // namespace

ContentPool::ContentPool(std::uint64_t seed, std::size_t size) : bytes_(size, '\0') {
  std::uint64_t x = seed;
  // Fills whole 8-byte words only; a size of 20 leaves the last 4 bytes zero.
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    std::uint64_t v = splitmix(x);
    std::memcpy(bytes_.data() + i, &v, 8);
  }
}

FileServer::FileServer(const ContentPool& pool, std::vector<FileSpec> files) {
  // MAP_SHARED keeps this one memory across the fork; a private mapping would split at the first
  // write.
  void* shared = ::mmap(nullptr, sizeof(ServerKnobs), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) throw std::runtime_error("mmap failed");
  knobs_ = new (shared) ServerKnobs();

  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 256) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);

  pid_t parent = ::getpid();
  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    // The server ends with the benchmark, however the benchmark ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would come; a changed parent id
    // reveals that.
    if (::getppid() != parent) ::_exit(0);
    Serving serving(pool, std::move(files), *knobs_);
    serving.run(listener);
  }
  ::close(listener);
}

FileServer::~FileServer() {
  if (child_ > 0) {
    ::kill(child_, SIGTERM);
    ::waitpid(child_, nullptr, 0);
  }
  knobs_->~ServerKnobs();
  ::munmap(knobs_, sizeof(ServerKnobs));
}

std::string FileServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace tovel::bench
