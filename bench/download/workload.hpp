#pragma once
// The benchmark's sets of files: sizes and contents drawn from a seed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "file_server.hpp"
#include "tovel/download/task.hpp"

namespace tovel::bench {

struct Workload {
  char prefix = 'a';  // first element of every request path
  download::DownloadTaskType type = download::DownloadTaskType::Assets;
  std::vector<FileSpec> files;        // as the server sees them
  std::vector<std::string> relative;  // where each lands under the output folder
  std::vector<std::string> sha1;      // filled by compute_digests
  std::uint64_t bytes = 0;
};

// `count` asset-like files of 1 KiB to 2 MiB (log-uniform, as game assets
// are mostly small), `fail_per_mille` of them failing their first request.
Workload asset_files(char prefix, std::uint64_t seed, std::size_t count, unsigned fail_per_mille = 0);

// `count` library-like files of 100 KiB to 10 MiB plus one 25 MiB jar.
Workload library_files(char prefix, std::uint64_t seed, std::size_t count);

void compute_digests(Workload& w, const ContentPool& pool);

std::vector<download::DownloadTask> tasks_for(const Workload& w, const std::string& base_url,
                                              const std::filesystem::path& root);

}  // namespace tovel::bench
