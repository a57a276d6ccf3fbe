#pragma once
// The content digests of mod files. A digest is taken over the whole file,
// which for a folder of large jars costs far more than everything else a
// listing does. So what each listed file looked like when it was hashed
// (device, inode, size, modification and change times) is kept beside
// local.json in stamps.json, and a later listing takes the digest of a file
// whose stamp has not moved instead of reading the file again.
//
// Any write to a file, and replacing it, moves its change time, which no
// program can set back; so a changed file never keeps its stamp, even when
// its size and modification time are put back. Two writes within one tick of
// a coarse file-system clock (two seconds on FAT) leave the same times,
// though, so a file changed shortly before a listing is not remembered: the
// next listing hashes it again.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>

namespace tovel::content {

struct FileStamp {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp stamp_of(const struct stat& st);

// Above the two-second clock of FAT file systems.
inline constexpr std::chrono::seconds kStampSettleTime{3};

// Whether a digest taken at `now` may be trusted by this stamp later: the file
// last changed long enough before.
bool settled(const FileStamp& stamp, std::chrono::system_clock::time_point now);

struct StampedDigest {
  FileStamp stamp;
  std::string hash;
  bool operator==(const StampedDigest&) const = default;
};
// By the file's path as the listing names it; only paths that are UTF-8, as
// the file is JSON.
using StampMap = std::map<std::string, StampedDigest>;

inline constexpr std::string_view kStampFile = "stamps.json";

// A file's digest, and its stamp when the file did not change while it was
// read and may be trusted by that stamp at the next listing.
struct Digested {
  std::string hash;
  std::optional<FileStamp> stamp;
};

// Reads the whole file. Not a regular file is an error; a FIFO never blocks.
std::expected<Digested, std::error_code> digest_file(const std::filesystem::path& path,
                                                     std::chrono::system_clock::time_point now);

// The digest kept in `stamps` for the file when its stamp has not moved, else one taken now.
std::expected<Digested, std::error_code> digest_of(const std::filesystem::path& path, const StampMap& stamps,
                                                   std::chrono::system_clock::time_point now);

// Empty when the file is missing or not of its form.
StampMap read_stamps(const std::filesystem::path& file);

// The entries of the files of `folder`.
StampMap stamps_of_folder(const StampMap& stamps, const std::filesystem::path& folder);

// Makes `listed` the entries of `folder`'s files, under the file's lock: the
// entries of other folders (another instance's listing may have written some
// since) stay while their files exist. Failures are logged; a lost stamp
// only costs a hash.
void save_stamps(const std::filesystem::path& file, const std::filesystem::path& folder, const StampMap& listed);

}  // namespace tovel::content
