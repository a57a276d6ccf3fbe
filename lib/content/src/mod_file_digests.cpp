/*
 * Hashes mod files with SHA-512 and keeps each digest together with a stamp of the file's state,
 * so that an unchanged file need not be read again. read_stamps loads the kept entries, digest_of
 * compares a file's present stamp with its entry and falls back to digest_file, and save_stamps
 * merges the results back under the file's lock. A digest without a stamp is still a valid digest;
 * it just cannot be reused later.
 */
#include "mod_file_digests.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/file_lock.hpp"
#include "tovel/core/json.hpp"
#include "tovel/core/record.hpp"
#include "tovel/core/log.hpp"
#include "tovel/content/mod_list.hpp"
#include "tovel/download/digest.hpp"

namespace tovel::core {
TOVEL_RECORD(content, StampedDigest, MissingKeys::Refused)
}  // namespace tovel::core

namespace tovel::content {

namespace fs = std::filesystem;

template <core::RecordOf<StampedDigest> C, class V>
void for_each_field(C& c, V&& v) {
  // The stamp's fields lie flat beside the hash in one JSON object, and reading and writing share
  // these key names.
  v("hash", c.hash);
  v("size", c.stamp.size);
  v("mtime", c.stamp.mtime_ns);
  v("ctime", c.stamp.ctime_ns);
  v("ino", c.stamp.ino);
  v("dev", c.stamp.dev);
}

core::JsonResult<void> read_value(core::JsonReader& r, StampedDigest& out) { return core::read_record_fields(r, out); }
void to_json(core::OJson& j, const StampedDigest& v) { core::write_record_fields(j, v); }

namespace {

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The folder as the listing's paths name it (a trailing separator or not).
fs::path listed_folder(const fs::path& folder) { return (folder / "f").parent_path(); }

}  // namespace

FileStamp stamp_of(const struct stat& st) {
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

bool settled(const FileStamp& stamp, std::chrono::system_clock::time_point now) {
  const auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // With the settle time of 3 s, a file changed at second 10 is settled at 13 (10 <= 13 - 3) but
  // not at 12. A change time in the future is not settled either.
  return stamp.ctime_ns <= now_ns - std::chrono::nanoseconds(kStampSettleTime).count();
}

std::expected<Digested, std::error_code> digest_file(const fs::path& path,
                                                     std::chrono::system_clock::time_point now) {
  // Non-blocking open: a FIFO put in place of a file must not hold the listing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  struct stat before{};
  // The check is made on the open descriptor, so it judges the very file that is read below, even
  // if the path is replaced meanwhile.
  if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
    ::close(fd);
    return std::unexpected(make_error_code(core::FileErrc::not_regular));
  }
  download::Hasher hasher(download::Checksum::Algorithm::Sha512);
  static constexpr std::size_t kChunk = 64 * 1024;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  while (true) {
    const ssize_t n = ::read(fd, buffer.get(), kChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Taken before close, which may overwrite errno.
      const std::error_code ec(errno, std::generic_category());
      ::close(fd);
      return std::unexpected(ec);
    }
    if (n == 0) break;
    hasher.update(buffer.get(), static_cast<std::size_t>(n));
  }
  Digested out{hasher.finish_hex(), std::nullopt};
  struct stat after{};
  if (::fstat(fd, &after) == 0) {
    const FileStamp stamp = stamp_of(before);
    // Equal stamps before and after show that the file kept its size and times during the read. If
    // they differ, the change is too recent, or the second fstat fails, the digest goes out
    // without a stamp.
    if (stamp == stamp_of(after) && settled(stamp, now)) out.stamp = stamp;
  }
  ::close(fd);
  return out;
}

std::expected<Digested, std::error_code> digest_of(const fs::path& path, const StampMap& stamps,
                                                   std::chrono::system_clock::time_point now) {
  struct stat st{};
  // The path must match the listing's spelling exactly. Like the open in digest_file, stat follows
  // a symbolic link, so both look at the target. On a match the old stamp is handed on with the
  // hash and can be saved again.
  if (auto it = stamps.find(path.native()); it != stamps.end() && ::stat(path.c_str(), &st) == 0 &&
                                            S_ISREG(st.st_mode) && stamp_of(st) == it->second.stamp)
    return Digested{it->second.hash, it->second.stamp};
  return digest_file(path, now);
}

StampMap read_stamps(const fs::path& file) {
  auto bytes = core::read_file(file);
  // A missing, unreadable or malformed file costs only time: with no entries, digest_of hashes
  // every file anew.
  if (!bytes) return {};
  auto stamps = core::parse_json<StampMap>(*bytes);
  if (!stamps) return {};
  return std::move(*stamps);
}

StampMap stamps_of_folder(const StampMap& stamps, const fs::path& folder) {
  // Appending a name and taking its parent drops a trailing separator: "/a/mods/" becomes
  // "/a/mods/f", then "/a/mods", which is what parent_path gives for a file in it. Without this
  // the two paths would compare unequal.
  const fs::path own = listed_folder(folder);
  StampMap out;
  for (const auto& [path, entry] : stamps)
    if (fs::path(path).parent_path() == own) out.emplace(path, entry);
  return out;
}

void save_stamps(const fs::path& file, const fs::path& folder, const StampMap& listed) {
  auto lock = core::FileLock::acquire(file);
  if (!lock) {
    log::warn(kModLogTarget, "Failed to save mod file stamps: {}", lock.error().message());
    return;
  }
  const fs::path own = listed_folder(folder);
  StampMap merged;
  for (auto& [path, entry] : read_stamps(file)) {
    const fs::path p(path);
    std::error_code ec;
    // Old entries of this folder are left out even if their files exist, so a file that is no
    // longer listed loses its entry. An error from exists counts as absent and drops the entry
    // too.
    if (p.parent_path() != own && fs::exists(p, ec)) merged.emplace(path, std::move(entry));
  }
  for (const auto& [path, entry] : listed) merged.insert_or_assign(path, entry);

  core::OJson j = core::OJson::object();
  for (const auto& [path, entry] : merged) j[path] = entry;
  if (auto written = core::write_file_atomic(file, core::dump_compact(j)); !written)
    log::warn(kModLogTarget, "Failed to save mod file stamps: {}", written.error().message());
}

}  // namespace tovel::content
