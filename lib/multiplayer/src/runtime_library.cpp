/*
 * Describes two native libraries, fetches them from their release sources, checks them against
 * built-in SHA-256 values and loads them into the process. A LibraryDescriptor carries the path,
 * sources and digest, and the download, verify and load steps all work from it. Loading does not
 * rely on an earlier check: it reads and hashes the file again and runs a sealed in-memory copy of
 * those same bytes. Download jobs share one LibraryDownloads object, whose mutex guards the cancel
 * slot, the count of active jobs and the flag that lets one download run at a time.
 */
#include "tovel/multiplayer/runtime_library.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "library_build.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/download/engine.hpp"
#include "tovel/download/progress.hpp"
#include "tovel/hash/digest.hpp"

namespace tovel::multiplayer {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kVarnelRelease = "v0.1.0-dcfd183";
constexpr std::string_view kCadenoRelease = "v0.1.0-0802533";
// The size of the rooms library's Windows release file.
constexpr std::uint64_t kVarnelWindowsSize = 6878208;

std::string os_text(int err) { return std::error_code(err, std::generic_category()).message(); }

std::string trimmed(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace

// O_NONBLOCK keeps the open from hanging when the path is a FIFO with no writer. The type is then
// checked with fstat on the open descriptor, not on the path, so the file that is checked is the
// file that is read. Links are followed, so a link to a regular file is accepted.
std::expected<std::string, std::string> read_regular_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_text(errno));
  auto fail = [fd](int err) {
    ::close(fd);
    return std::unexpected(os_text(err));
  };
  struct stat st;
  if (fstat(fd, &st) != 0) return fail(errno);
  // Refusing everything but regular files matters for devices such as /dev/zero, where the read
  // loop below would never reach an end.
  if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  std::string out;
  // The size is only a hint for the allocation. The loop reads until read returns 0, so a file
  // that changes length meanwhile is still taken as it was read.
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
    auto n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  hash::Hasher hasher(hash::Checksum::Algorithm::Sha256);
  hasher.update(bytes);
  return hasher.finish_hex();
}

std::string library_file_name(RuntimeLibrary library, platform::OsFamily family) {
  if (family == platform::OsFamily::Windows) {
    return library == RuntimeLibrary::Rooms ? "tovel_varnel_aarch64-pc-windows-msvc.dll"
                                            : "cadeno_aarch64-pc-windows-msvc.dll";
  }
  return std::string(library == RuntimeLibrary::Rooms ? build::kVarnelFile : build::kCadenoFile);
}

LibraryDescriptor varnel_library(const fs::path& runtime, const core::Endpoints& endpoints) {
  constexpr auto family = platform::build_os_family();
  LibraryDescriptor d;
  d.folder = runtime / "tovel-varnel";
  d.file_name = library_file_name(RuntimeLibrary::Rooms, family);
  // The size follows the same platform choice as the file name, so the two must be changed
  // together.
  d.size_bytes = family == platform::OsFamily::Windows ? kVarnelWindowsSize : build::kVarnelSize;
  d.task_type = download::DownloadTaskType::TovelVarnel;
  d.sources = {
      fmt::format("{}/{}/{}", trimmed(endpoints.varnel_storage), kVarnelRelease, d.file_name),
      fmt::format("{}/releases/download/{}/{}", trimmed(endpoints.varnel_releases), kVarnelRelease, d.file_name),
  };
  d.sha256 = build::kVarnelSha256;
  d.progress_period = 50ms;
  return d;
}

// Unlike the rooms library, this one has a single source and no size set, so its download task
// carries size_bytes as the descriptor leaves it by default.
LibraryDescriptor beat_library(const fs::path& runtime, const core::Endpoints& endpoints) {
  LibraryDescriptor d;
  d.folder = runtime / "beat-this";
  d.file_name = library_file_name(RuntimeLibrary::Beat, platform::build_os_family());
  d.task_type = download::DownloadTaskType::BeatThis;
  d.sources = {
      fmt::format("{}/releases/download/{}/{}", trimmed(endpoints.cadeno_releases), kCadenoRelease, d.file_name),
  };
  d.sha256 = build::kCadenoSha256;
  d.progress_period = 100ms;
  return d;
}

// The whole file is held in memory while it is hashed. An unreadable file gives an Io error and a
// readable one with other content gives a checksum mismatch, which lets callers tell the two
// apart.
std::expected<void, Error> verify_library(const LibraryDescriptor& library) {
  auto bytes = read_regular_file(library.path());
  if (!bytes) return std::unexpected(Error::io(bytes.error()));
  if (sha256_hex(*bytes) != library.sha256) return std::unexpected(Error::checksum_mismatch());
  return {};
}

// Tries the sources in order and returns at the first success. The reasons of the single failures
// are dropped, so the caller sees one summary error, also when the list is empty.
std::expected<void, Error> download_library(const LibraryDescriptor& library, const download::DownloadState& state,
                                            std::stop_token stop) {
  for (const auto& source : library.sources) {
    download::DownloadTask task{source, library.path(), library.size_bytes, download::Checksum::sha256(library.sha256),
                                library.task_type};
    auto result = download::download_file(task, state, stop);
    if (result) return {};
    // A failed source is passed over quietly; only a cancel ends the search.
    if (stop.stop_requested()) return std::unexpected(Error::aborted());
  }
  return std::unexpected(Error::all_sources_failed());
}

// The order matters: the handle is released first, and only then is the loader asked whether the
// name is still mapped. If a kept library's descriptor were closed, its number could be reused,
// and the next load under the same /proc/self/fd name could get the old library back.
LoadedLibrary::~LoadedLibrary() {
  dlclose(handle_);
  // A library the loader cannot unload (thread-local destructors, unique
  // symbols) stays mapped under its name; its descriptor must stay open too.
  if (void* still = dlopen(name_.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
    // The probe took a reference of its own, which has to be given back.
    dlclose(still);
    return;
  }
  ::close(fd_);
}

// Hashes the bytes in memory and copies those same bytes into an anonymous file, so a change to
// the file on disk after the check cannot reach the loaded code.
std::expected<std::shared_ptr<LoadedLibrary>, Error> LoadedLibrary::load(const LibraryDescriptor& library) {
  auto bytes = read_regular_file(library.path());
  if (!bytes) return std::unexpected(Error::io(bytes.error()));
  if (sha256_hex(*bytes) != library.sha256) return std::unexpected(Error::checksum_mismatch());

  int fd = memfd_create(library.file_name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return std::unexpected(Error::io(os_text(errno)));
  auto fail = [fd](int err) {
    ::close(fd);
    return std::unexpected(Error::io(os_text(err)));
  };
  // write may take only part of the data, so the loop goes on from the count already written. A
  // return of 0 is treated as EIO, since it would otherwise loop forever.
  for (std::size_t done = 0; done < bytes->size();) {
    auto n = ::write(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  // Sealing has to follow the last write, because F_SEAL_WRITE makes later writes fail.
  // F_SEAL_SEAL then fixes the set of seals itself.
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) return fail(errno);

  // Clears an older loader error, so the text read after a failure belongs to this dlopen.
  dlerror();
  std::string name = fmt::format("/proc/self/fd/{}", fd);
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    ::close(fd);
    return std::unexpected(Error::lib_loader(why ? fmt::format("dlopen failed: {}", why)
                                                 : "dlopen failed, but system did not report the error"));
  }
  // From this point the object owns both the handle and the descriptor, and keeps the name for the
  // check in its destructor.
  return std::shared_ptr<LoadedLibrary>(new LoadedLibrary(handle, fd, std::move(name)));
}

// A symbol whose address is null counts as missing, so a returned pointer is never null.
std::expected<void*, Error> LoadedLibrary::symbol(const char* name) const {
  dlerror();
  void* address = dlsym(handle_, name);
  if (!address) {
    const char* why = dlerror();
    return std::unexpected(Error::lib_loader(why ? fmt::format("dlsym failed: {}", why)
                                                 : "dlsym failed, but system did not report the error"));
  }
  return address;
}

// Stops every job that shares the current slot, then empties it. A job that starts later finds no
// slot and makes a fresh one, so an old cancel does not reach it.
void LibraryDownloads::cancel() {
  std::lock_guard lock(mutex_);
  if (slot_) slot_->request_stop();
  slot_.reset();
}

std::expected<void, Error> run_library_download_job(LibraryDownloads& downloads, const LibraryDescriptor& library,
                                                    core::ChannelPtr channel) {
  // Copies of a stop_source share one stop state. A job that joins others takes over their source
  // in place of its own, and the first job, or the first after a cancel, publishes its own for
  // later ones.
  std::stop_source abort;
  {
    std::lock_guard lock(downloads.mutex_);
    if (downloads.active_ > 0 && downloads.slot_) {
      abort = *downloads.slot_;
    } else {
      downloads.slot_ = abort;
    }
    ++downloads.active_;
  }
  download::DownloadState state;
  auto reporter = download::report_download_progress(std::move(channel), state, library.progress_period);

  auto run = [&]() -> std::expected<void, Error> {
    bool waited = false;
    {
      std::unique_lock lock(downloads.mutex_);
      while (downloads.running_ && !abort.stop_requested()) {
        waited = true;
        // cancel() does not notify done_, so the wait is cut into 20 ms steps to notice a stop
        // request.
        downloads.done_.wait_for(lock, 20ms);
      }
      // Checked before running_ is set: a job cancelled while waiting must leave the flag alone,
      // as another job may hold it.
      if (abort.stop_requested()) return std::unexpected(Error::aborted());
      downloads.running_ = true;
    }
    auto result = [&]() -> std::expected<void, Error> {
      // The download that ran before may have put the right file in place.
      if (waited && verify_library(library)) return {};
      return download_library(library, state, abort.get_token());
    }();
    std::lock_guard lock(downloads.mutex_);
    downloads.running_ = false;
    downloads.done_.notify_all();
    return result;
  };
  auto result = run();

  // The reporter uses the local state object, so it is stopped before this function returns.
  reporter->stop();
  std::lock_guard lock(downloads.mutex_);
  --downloads.active_;
  return result;
}

}  // namespace tovel::multiplayer
