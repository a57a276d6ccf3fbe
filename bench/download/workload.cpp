/*
 * Draws reproducible file sets from a seed and turns them into download tasks. asset_files and
 * library_files pick only names, sizes and offsets; the bytes are whatever the ContentPool yields
 * at each offset. compute_digests hashes those bytes and must run before tasks_for, which reads
 * one digest per file. The files, relative and sha1 vectors share one index.
 */
#include "workload.hpp"

#include <cmath>
#include <cstdio>

#include <tbb/parallel_for.h>

#include "tovel/hash/digest.hpp"

namespace tovel::bench {

namespace {

struct Rng {
  std::uint64_t x;
  std::uint64_t next() {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, which a double holds exactly, so the result is at least 0 and below 1.
  double unit() { return static_cast<double>(next() >> 11) / static_cast<double>(1ull << 53); }
  // Uniform in the logarithm, so each doubling of size is equally likely: from 1024 to 2097152, a
  // unit() of 0.5 gives 2^15.5, about 46340. lo must be above 0.
  std::uint64_t log_uniform(std::uint64_t lo, std::uint64_t hi) {
    return static_cast<std::uint64_t>(
        std::exp(std::log(double(lo)) + unit() * (std::log(double(hi)) - std::log(double(lo)))));
  }
};

void add(Workload& w, std::string relative, std::uint64_t size, std::uint64_t offset, bool fails_first) {
  w.files.push_back({"/" + std::string(1, w.prefix) + "/" + relative, size, offset, fails_first});
  w.relative.push_back(std::move(relative));
  w.bytes += size;
}

}  // namespace

Workload asset_files(char prefix, std::uint64_t seed, std::size_t count, unsigned fail_per_mille) {
  Workload w;
  w.prefix = prefix;
  w.type = download::DownloadTaskType::Assets;
  Rng rng{seed};
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t name = rng.next();
    char rel[64];
    std::snprintf(rel, sizeof rel, "objects/%02llx/%016llx", static_cast<unsigned long long>(name >> 56),
                  static_cast<unsigned long long>(name));
    std::uint64_t size = rng.log_uniform(1024, 2 << 20);
    std::uint64_t offset = rng.next();
    // Drawn even when fail_per_mille is 0, so one seed gives the same names, sizes and offsets at
    // any failure rate.
    bool fails = rng.next() % 1000 < fail_per_mille;
    add(w, rel, size, offset, fails);
  }
  return w;
}

Workload library_files(char prefix, std::uint64_t seed, std::size_t count) {
  Workload w;
  w.prefix = prefix;
  w.type = download::DownloadTaskType::Libraries;
  Rng rng{seed};
  for (std::size_t i = 0; i < count; ++i) {
    char rel[128];
    std::snprintf(rel, sizeof rel, "libraries/org/example/lib%zu/1.%zu/lib%zu-1.%zu.jar", i, i, i, i);
    std::uint64_t size = rng.log_uniform(100 * 1024, 10 << 20);
    add(w, rel, size, rng.next(), false);
  }
  add(w, "libraries/net/example/client/1.0/client-1.0.jar", 25 << 20, rng.next(), false);
  return w;
}

void compute_digests(Workload& w, const ContentPool& pool) {
  // Sized up front so that each parallel iteration writes only its own element and needs no lock.
  w.sha1.assign(w.files.size(), {});
  // This may start threads, so a server that forks has to be created earlier.
  tbb::parallel_for(std::size_t{0}, w.files.size(), [&](std::size_t i) {
    hash::Hasher h(download::Checksum::Algorithm::Sha1);
    pool.for_each_piece(w.files[i].offset, w.files[i].size, 1 << 20, [&](const char* data, std::size_t n) {
      h.update(data, n);
      return true;
    });
    w.sha1[i] = h.finish_hex();
  });
}

std::vector<download::DownloadTask> tasks_for(const Workload& w, const std::string& base_url,
                                              const std::filesystem::path& root) {
  std::vector<download::DownloadTask> tasks;
  tasks.reserve(w.files.size());
  for (std::size_t i = 0; i < w.files.size(); ++i) {
    tasks.push_back({base_url + w.files[i].path, root / w.relative[i], w.files[i].size,
                     download::Checksum::sha1(w.sha1[i]), w.type});
  }
  return tasks;
}

}  // namespace tovel::bench
