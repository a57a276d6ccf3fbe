#include "tovel/download/engine.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <cerrno>
#include <unordered_set>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "transfer_loop.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/url.hpp"
#include "tovel/download/digest.hpp"
#include "tovel/download/mirror.hpp"

namespace tovel::download {

namespace {

// Large reads keep the file system's read-ahead busy; one buffer per pool thread.
constexpr std::size_t kVerifyBlock = 1 << 20;

std::string trim_trailing_slash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// host[:port] with the scheme's default port spelled out, so that a host is
// compared together with the port it is served on.
std::string origin_key(const core::Url& url) {
  std::string host = url.host();
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  if (host.empty()) return {};
  std::uint16_t port = url.port().value_or(url.scheme() == "https" ? 443 : url.scheme() == "http" ? 80 : 0);
  return host + ":" + std::to_string(port);
}

std::string origin_key(std::string_view address) {
  auto url = core::Url::parse(address);
  return url ? origin_key(*url) : std::string();
}

// Whether the file at `path` still has to be fetched for `task`.
bool needs_fetch(const DownloadTask& task, std::unique_ptr<char[]>& buffer, std::atomic<std::uint64_t>& completed,
                 const std::stop_token& stop) {
  // The open does not block: a FIFO in a file's place cannot hold the batch.
  int fd = ::open(task.file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return true;
  }
  auto hasher = new_hasher(task.checksum);
  if (!hasher) {
    ::close(fd);
    // Without a digest the size is all there is to tell a whole file from a cut one.
    if (task.size_bytes && static_cast<std::uint64_t>(st.st_size) != *task.size_bytes) return true;
    completed.fetch_add(1);
    return false;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(kVerifyBlock);
  while (true) {
    if (stop.stop_requested()) {
      ::close(fd);
      return true;
    }
    ssize_t n = ::read(fd, buffer.get(), kVerifyBlock);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A file that cannot be read is not known to be intact.
      ::close(fd);
      return true;
    }
    if (n == 0) break;
    hasher->update(buffer.get(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  completed.fetch_add(1);
  return !digest_matches(hasher->finish_hex(), task.checksum);
}

}  // namespace

DownloadSources DownloadSources::from(const core::Endpoints& endpoints) {
  DownloadSources s;
  s.library_prefix = trim_trailing_slash(endpoints.libraries);
  s.asset_prefix = trim_trailing_slash(endpoints.resources);
  s.library_host = origin_key(endpoints.libraries);
  s.asset_host = origin_key(endpoints.resources);
  s.modrinth_host = origin_key(endpoints.modrinth_cdn);
  return s;
}

std::expected<DownloadTaskType, DownloadError> classify_task(const DownloadTask& task,
                                                             const DownloadSources& sources) {
  if (task.task_type != DownloadTaskType::Unknown) return task.task_type;
  auto url = core::Url::parse(task.url);
  if (!url) return std::unexpected(DownloadError::url_parse(url.error()));
  auto key = origin_key(*url);
  if (key.empty()) return DownloadTaskType::Unknown;
  if (key == sources.asset_host) return DownloadTaskType::Assets;
  if (key == sources.library_host) return DownloadTaskType::Libraries;
  if (key == sources.modrinth_host) return DownloadTaskType::ModrinthMod;
  return DownloadTaskType::Unknown;
}

std::vector<DownloadTask> verify_existing_files(std::vector<DownloadTask> tasks,
                                                std::atomic<std::uint64_t>& completed, std::stop_token stop) {
  // A killed run leaves its partial temporary copies beside the destinations; nothing else ever removes them.
  std::vector<std::filesystem::path> folders;
  {
    std::unordered_set<std::string> seen;
    for (const auto& task : tasks) {
      auto folder = task.file.parent_path();
      if (seen.insert(folder.native()).second) folders.push_back(std::move(folder));
    }
  }
  tbb::parallel_for(std::size_t{0}, folders.size(), [&](std::size_t i) { core::sweep_stale_temporaries(folders[i]); });

  std::vector<char> keep(tasks.size(), 1);
  // Made when a thread first has a file to read: a batch of missing files needs none.
  tbb::enumerable_thread_specific<std::unique_ptr<char[]>> buffers;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, tasks.size()), [&](const tbb::blocked_range<std::size_t>& range) {
    auto& buffer = buffers.local();
    for (std::size_t i = range.begin(); i != range.end(); ++i) {
      keep[i] = needs_fetch(tasks[i], buffer, completed, stop) ? 1 : 0;
    }
  });
  std::vector<DownloadTask> out;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    if (keep[i]) out.push_back(std::move(tasks[i]));
  }
  return out;
}

std::expected<void, DownloadError> download_files(std::vector<DownloadTask> tasks, config::DownloadConfig config,
                                                  const DownloadState& state, std::stop_token stop,
                                                  const DownloadSources& sources) {
  state.set_phase(DownloadPhase::VerifyExistingFiles);
  state.total_tasks().store(0);
  tasks = verify_existing_files(std::move(tasks), state.completed_tasks(), stop);
  if (stop.stop_requested()) return std::unexpected(DownloadError::aborted());

  for (auto& task : tasks) {
    auto type = classify_task(task, sources);
    if (!type) return std::unexpected(type.error());
    task.task_type = *type;
  }

  MirrorTable libraries(config.mirror.libraries);
  MirrorTable assets(config.mirror.assets);

  std::uint64_t total_bytes = 0;
  for (const auto& task : tasks) total_bytes += task.size_bytes.value_or(0);
  state.completed_tasks().store(0);
  state.total_tasks().store(tasks.size());
  state.completed_bytes().store(0);
  state.total_bytes().store(total_bytes);
  state.set_phase(DownloadPhase::DownloadFiles);

  detail::LoopOptions options;
  options.speed_cap = config.max_download_speed > kMinSpeedCap ? config.max_download_speed : 0;
  options.library_mirrors = &libraries;
  options.asset_mirrors = &assets;
  options.sources = &sources;
  return detail::run_transfers(tasks, options, state, std::move(stop));
}

std::expected<void, DownloadError> download_file(const DownloadTask& task, const DownloadState& state,
                                                 std::stop_token stop) {
  state.completed_tasks().store(0);
  state.total_tasks().store(0);
  state.completed_bytes().store(0);
  state.total_bytes().store(0);
  state.speed().store(0);
  state.total_tasks().store(1);
  if (task.size_bytes) state.total_bytes().store(*task.size_bytes);

  core::sweep_stale_siblings(task.file);
  detail::LoopOptions options;
  options.max_attempts = 1;
  options.max_in_flight = 1;
  options.writer_threads = 1;
  options.log_failures = false;
  options.total_from_response = true;
  std::vector<DownloadTask> one{task};
  auto result = detail::run_transfers(one, options, state, std::move(stop));
  if (!result) return result;
  state.completed_bytes().store(state.total_bytes().load());
  state.completed_tasks().store(1);
  return {};
}

}  // namespace tovel::download
