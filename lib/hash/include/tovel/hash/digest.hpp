#pragma once
// Streaming SHA-1/256/512 for checking downloads against their expected digests,
// and the digests of many whole files at once.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tovel/hash/checksum.hpp"

namespace tovel::hash {

class Hasher {
 public:
  explicit Hasher(Checksum::Algorithm algorithm);  // not None
  ~Hasher();
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;

  void update(std::string_view bytes);
  void update(const void* data, std::size_t size);
  // Lower-case hexadecimal digest; the hasher cannot be fed afterwards.
  std::string finish_hex();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

// The hash state for a checksum's algorithm; none for Checksum::None.
std::optional<Hasher> new_hasher(const Checksum& checksum);

// Whether a finished digest satisfies the expected one. Hexadecimal digits
// compare without regard to case; a None checksum accepts anything.
bool digest_matches(std::string_view actual_hex, const Checksum& expected);

// Finishes `hasher` (when there is one) and compares.
bool digest_matches(std::optional<Hasher>& hasher, const Checksum& expected);

// A file's lower-case hexadecimal digest, or why it could not be read.
using FileDigest = std::expected<std::string, std::error_code>;

// `Lanes` hashes several files at once on each core, one in each lane of the
// AVX-512 registers, where the processor has them: eight for SHA-512, sixteen
// for SHA-1 (SHA-256 always goes one by one). `OneByOne` hashes one file after
// another on each core (OpenSSL). A lane runs at a fraction of the speed of
// one core hashing one file (under a half for SHA-512, about a fifth for SHA-1,
// which has instructions of its own), so lanes win only when there are files
// enough to keep most of them busy: `Auto` takes them from three (SHA-512) or
// eight (SHA-1) files per core of the pool.
enum class FileHashing { Auto, Lanes, OneByOne };

// Whether FileHashing::Lanes runs in vector lanes on this processor.
bool lanes_available();

// The digest by `algorithm` (not None) of each file, in the order given. Every
// byte is hashed, each file read in steps of at most 64 KiB; the files are
// spread over the data-parallel pool. Not a regular file is an error, and a
// FIFO never blocks. `each_read` (when given) runs, on any thread, for every
// file read to its end; once `stop` is requested no further file is started,
// and those left answer operation_canceled.
std::vector<FileDigest> file_digests(Checksum::Algorithm algorithm, std::span<const std::filesystem::path> files,
                                     FileHashing how = FileHashing::Auto, const std::function<void()>& each_read = {},
                                     std::stop_token stop = {});

}  // namespace tovel::hash
