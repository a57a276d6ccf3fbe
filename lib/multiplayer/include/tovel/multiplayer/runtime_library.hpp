#pragma once
// The two run-time libraries the launcher fetches on demand: where each lives,
// where it comes from, how it is checked against the digest built into the
// program, and how it is loaded.
//
// Loading never maps the file on disk: its bytes are read once, hashed, and
// copied into a sealed anonymous memory file that the dynamic loader opens.
// What was checked is exactly what runs, even if the file is swapped meanwhile.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "tovel/core/endpoints.hpp"
#include "tovel/core/plugin.hpp"
#include "tovel/download/state.hpp"
#include "tovel/download/task.hpp"
#include "tovel/multiplayer/error.hpp"
#include "tovel/platform/platform.hpp"

namespace tovel::multiplayer {

struct LibraryDescriptor {
  std::filesystem::path folder;  // under the data folder's runtime folder
  std::string file_name;
  std::optional<std::uint64_t> size_bytes;
  download::DownloadTaskType task_type = download::DownloadTaskType::Unknown;
  std::vector<std::string> sources;  // full addresses, tried in this order
  std::string sha256;                // expected digest, lower-case hexadecimal
  std::chrono::milliseconds progress_period{100};

  std::filesystem::path path() const { return folder / file_name; }
};

enum class RuntimeLibrary { Rooms, Beat };

// The library's file name on a platform family (the release names on Windows,
// the build's names elsewhere).
std::string library_file_name(RuntimeLibrary library, platform::OsFamily family);

// The descriptors of this build, under `runtime` (the data folder's runtime folder).
LibraryDescriptor varnel_library(const std::filesystem::path& runtime, const core::Endpoints& endpoints);
LibraryDescriptor beat_library(const std::filesystem::path& runtime, const core::Endpoints& endpoints);

// The file is there and has the expected digest: else Io or ChecksumMismatch.
std::expected<void, Error> verify_library(const LibraryDescriptor& library);

// One download from the first source that delivers the expected bytes;
// AllSourceFailed when none did, Aborted when `stop` asked for it.
std::expected<void, Error> download_library(const LibraryDescriptor& library, const download::DownloadState& state,
                                            std::stop_token stop = {});

// A library loaded from a sealed in-memory copy of bytes that matched the digest.
// Unloaded when the last reference goes.
class LoadedLibrary {
 public:
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // Reads the file, checks its digest (Io, ChecksumMismatch) and loads those bytes (LibLoader).
  static std::expected<std::shared_ptr<LoadedLibrary>, Error> load(const LibraryDescriptor& library);

  // The address of an exported function, looked up anew at each call; LibLoader when missing.
  std::expected<void*, Error> symbol(const char* name) const;

  template <class Fn>
  std::expected<Fn*, Error> function(const char* name) const {
    auto address = symbol(name);
    if (!address) return std::unexpected(address.error());
    return reinterpret_cast<Fn*>(*address);
  }

 private:
  LoadedLibrary(void* handle, int fd, std::string name) : handle_(handle), fd_(fd), name_(std::move(name)) {}
  void* handle_;
  // The loader knows the library by the name of its descriptor: the descriptor
  // stays open while the library is loaded, so that name never means another file.
  int fd_;
  std::string name_;
};

// The abort handle of a library's download, and the guard that lets only one
// download of that library run at a time.
class LibraryDownloads {
 public:
  // Aborts the download in the slot, if any, and empties the slot.
  void cancel();

 private:
  friend std::expected<void, Error> run_library_download_job(LibraryDownloads&, const LibraryDescriptor&,
                                                             core::ChannelPtr);
  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<std::stop_source> slot_;
  int active_ = 0;        // jobs sharing the handle in the slot
  bool running_ = false;  // a job is fetching the file
};

// cmd_spawn_download_library_task: reports the job's DownloadState over
// `channel` every progress period and downloads the library. A spawn while
// another download of it runs shares that job's abort handle, waits for it,
// and downloads again only when the file is still not right.
std::expected<void, Error> run_library_download_job(LibraryDownloads& downloads, const LibraryDescriptor& library,
                                                    core::ChannelPtr channel);

// A whole regular file (links followed); a FIFO, device or folder is refused
// at once instead of blocking or failing half-way. The error is the system's text.
std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path);

// The lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);

}  // namespace tovel::multiplayer
