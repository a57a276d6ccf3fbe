/*
 * Prepares download work and leaves the transfers to detail::run_transfers. A batch first drops
 * the files already intact, then classifies the remaining tasks, sets the progress totals and
 * starts the loop. The same completed counter serves both phases, so it is reset between checking
 * and fetching. A single download skips the check and the classification and fetches its file even
 * when one is already there.
 */
#include "tovel/download/engine.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <unordered_set>
#include <vector>

#include <tbb/parallel_for.h>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/url.hpp"
#include "tovel/download/mirror.hpp"
#include "tovel/hash/digest.hpp"
#include "transfer_loop.hpp"

namespace tovel::download {

namespace {

// An address made of slashes alone ends up empty.
std::string trim_trailing_slash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// host[:port] with the scheme's default port spelled out, so that a host is
// compared together with the port it is served on.
std::string origin_key(const core::Url& url) {
  std::string host = url.host();
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  // An empty key means there is no host to compare; classify_task tests for it before comparing,
  // so an address without a host cannot match a source whose own key is empty.
  if (host.empty()) return {};
  // An https address without a port gets 443 and so equals one that spells out :443, while the
  // same host on 8443 stays different. Other schemes without a port get 0.
  std::uint16_t port = url.port().value_or(url.scheme() == "https" ? 443 : url.scheme() == "http" ? 80 : 0);
  return host + ":" + std::to_string(port);
}

std::string origin_key(std::string_view address) {
  auto url = core::Url::parse(address);
  return url ? origin_key(*url) : std::string();
}

// Whether a task without a digest still has to be fetched: without one the
// size is all there is to tell a whole file from a cut one.
bool needs_fetch_undigested(const DownloadTask& task, std::atomic<std::uint64_t>& completed) {
  // The open does not block: a FIFO in a file's place cannot hold the batch.
  int fd = ::open(task.file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;
  struct stat st {};
  // The open descriptor is examined, so the answer concerns the file that was opened. A folder or
  // FIFO fails the regular-file test; without a stated size, even an empty regular file passes.
  const bool whole = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                     (!task.size_bytes || static_cast<std::uint64_t>(st.st_size) == *task.size_bytes);
  ::close(fd);
  if (whole) completed.fetch_add(1);
  return !whole;
}

}  // namespace

DownloadSources DownloadSources::from(const core::Endpoints& endpoints) {
  DownloadSources s;
  // Without its trailing slash the prefix leaves the slash before the path in place when a mirror
  // base replaces it.
  s.library_prefix = trim_trailing_slash(endpoints.libraries);
  s.asset_prefix = trim_trailing_slash(endpoints.resources);
  s.library_host = origin_key(endpoints.libraries);
  s.asset_host = origin_key(endpoints.resources);
  s.modrinth_host = origin_key(endpoints.modrinth_cdn);
  return s;
}

std::size_t transfers_in_flight(const DownloadOptions& options) {
  // A setting of 0 becomes 1 and 1000 becomes 256; the clamp comes before the cast, so a huge
  // value cannot be cut down to a wrong one.
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(options.max_connections, 1, kMaxTransfersInFlight));
}

std::expected<DownloadTaskType, DownloadError> classify_task(const DownloadTask& task, const DownloadSources& sources) {
  // A type that is already set is returned before the address is parsed, so a malformed address
  // fails here only for Unknown tasks.
  if (task.task_type != DownloadTaskType::Unknown) return task.task_type;
  auto url = core::Url::parse(task.url);
  if (!url) return std::unexpected(DownloadError::url_parse(url.error()));
  auto key = origin_key(*url);
  if (key.empty()) return DownloadTaskType::Unknown;
  // The order decides when sources share a host and port: assets win over libraries, and libraries
  // over Modrinth.
  if (key == sources.asset_host) return DownloadTaskType::Assets;
  if (key == sources.library_host) return DownloadTaskType::Libraries;
  if (key == sources.modrinth_host) return DownloadTaskType::ModrinthMod;
  return DownloadTaskType::Unknown;
}

std::vector<DownloadTask> verify_existing_files(std::vector<DownloadTask> tasks, std::atomic<std::uint64_t>& completed,
                                                std::stop_token stop) {
  // A killed run leaves its partial temporary copies beside the destinations; nothing else ever removes them.
  std::vector<std::filesystem::path> folders;
  {
    // Many tasks share a folder; the set lets each folder be swept once, and the sweeps end before
    // any file is checked.
    std::unordered_set<std::string> seen;
    for (const auto& task : tasks) {
      auto folder = task.file.parent_path();
      if (seen.insert(folder.native()).second) folders.push_back(std::move(folder));
    }
  }
  tbb::parallel_for(std::size_t{0}, folders.size(), [&](std::size_t i) { core::sweep_stale_temporaries(folders[i]); });

  // One char per task rather than vector<bool>: the parallel loop below writes neighbouring
  // entries from several threads, and packed bits would share a byte. Entries start at 1, meaning
  // fetch.
  std::vector<char> keep(tasks.size(), 1);
  // Files with a digest are hashed together, by algorithm: every asset and
  // library (SHA-1) side by side in vector lanes where the processor has them.
  for (const auto algorithm : {Checksum::Algorithm::Sha1, Checksum::Algorithm::Sha256, Checksum::Algorithm::Sha512}) {
    // Maps a place in `files` back to its task: if tasks 0 and 3 use this algorithm, which[1] is 3
    // and digests[1] decides keep[3].
    std::vector<std::size_t> which;
    std::vector<std::filesystem::path> files;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      if (tasks[i].checksum.algorithm != algorithm) continue;
      which.push_back(i);
      files.push_back(tasks[i].file);
    }
    const auto digests = hash::file_digests(
        algorithm, files, hash::FileHashing::Auto, [&] { completed.fetch_add(1); }, stop);
    for (std::size_t k = 0; k < which.size(); ++k) {
      // A file that cannot be read is not known to be intact.
      keep[which[k]] = !digests[k] || !hash::digest_matches(*digests[k], tasks[which[k]].checksum);
    }
  }
  // Each iteration writes only its own entry and the counter is atomic, so no lock is needed.
  tbb::parallel_for(std::size_t{0}, tasks.size(), [&](std::size_t i) {
    if (tasks[i].checksum.algorithm == Checksum::Algorithm::None) keep[i] = needs_fetch_undigested(tasks[i], completed);
  });
  std::vector<DownloadTask> out;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    if (keep[i]) out.push_back(std::move(tasks[i]));
  }
  return out;
}

std::expected<void, DownloadError> download_files(std::vector<DownloadTask> tasks, DownloadOptions options,
                                                  const DownloadState& state, std::stop_token stop,
                                                  const DownloadSources& sources) {
  state.set_phase(DownloadPhase::VerifyExistingFiles);
  state.total_tasks().store(0);
  tasks = verify_existing_files(std::move(tasks), state.completed_tasks(), stop);
  // Tested before the list is used, so a stop during the check does not go on to classify or
  // fetch.
  if (stop.stop_requested()) return std::unexpected(DownloadError::aborted());

  for (auto& task : tasks) {
    auto type = classify_task(task, sources);
    // One malformed address ends the whole batch before its first transfer.
    if (!type) return std::unexpected(type.error());
    task.task_type = *type;
  }

  // The loop options hold pointers to these tables, so they must live until run_transfers returns.
  MirrorTable libraries(options.library_mirrors);
  MirrorTable assets(options.asset_mirrors);

  std::uint64_t total_bytes = 0;
  // A task without a size adds nothing, so the total can be lower than what is really received.
  for (const auto& task : tasks) total_bytes += task.size_bytes.value_or(0);
  state.completed_tasks().store(0);
  state.total_tasks().store(tasks.size());
  state.completed_bytes().store(0);
  state.total_bytes().store(total_bytes);
  // The phase changes last, once the counters hold the figures of the fetch.
  state.set_phase(DownloadPhase::DownloadFiles);

  detail::LoopOptions loop;
  loop.max_in_flight = transfers_in_flight(options);
  // 1024 becomes 0, which stands for no cap, while 1025 is kept as it is.
  loop.speed_cap = options.max_download_speed > kMinSpeedCap ? options.max_download_speed : 0;
  loop.library_mirrors = &libraries;
  loop.asset_mirrors = &assets;
  loop.sources = &sources;
  loop.client = sources.client;
  return detail::run_transfers(tasks, loop, state, std::move(stop));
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

  // Only leftovers of this one file are swept, not its whole folder as in a batch.
  core::sweep_stale_siblings(task.file);
  detail::LoopOptions options;
  options.max_attempts = 1;
  options.max_in_flight = 1;
  options.log_failures = false;
  options.total_from_response = true;
  // The loop takes a list, so the task is copied into a list of one.
  std::vector<DownloadTask> one{task};
  auto result = detail::run_transfers(one, options, state, std::move(stop));
  // On failure the counters stay where the attempt left them.
  if (!result) return result;
  // On success the bytes done are set equal to the total, so a finished job's two figures agree.
  state.completed_bytes().store(state.total_bytes().load());
  state.completed_tasks().store(1);
  return {};
}

}  // namespace tovel::download
