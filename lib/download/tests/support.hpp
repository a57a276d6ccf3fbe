#pragma once
// Shared helpers of the download tests: file contents, digests, log capture.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tovel/core/log.hpp"
#include "tovel/download/task.hpp"
#include "tovel/hash/digest.hpp"
#include "tovel/testing/log_recorder.hpp"
#include "tovel/testing/random_bytes.hpp"

namespace tovel::download::test {

// Bytes that differ from file to file.
inline std::string content(std::size_t size, unsigned seed) { return testing::random_bytes(size, seed); }

inline std::string hex_digest(Checksum::Algorithm algorithm, const std::string& bytes) {
  hash::Hasher h(algorithm);
  h.update(bytes);
  return h.finish_hex();
}

inline std::string sha1(const std::string& bytes) { return hex_digest(Checksum::Algorithm::Sha1, bytes); }

inline void write(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::FILE* f = std::fopen(file.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline std::string read(const std::filesystem::path& file) {
  std::string out;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return "<missing>";
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// Temporary siblings left anywhere under `dir`.
inline std::vector<std::string> leftovers(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.path().extension() == ".tmp") out.push_back(e.path().string());
  }
  return out;
}

// Lines logged under the target `download`, from the moment of clear().
inline testing::LogRecorder& download_log() {
  static auto* recorder = new testing::LogRecorder("download");
  return *recorder;
}

}  // namespace tovel::download::test
