/*
 * Keeps the authlib-injector jar current and reads the metadata of a Yggdrasil API root, both for
 * launches with such accounts. The install asks the service for its latest build and downloads
 * only if the jar on disk has a different SHA-256 digest. Its failures are returned as errors,
 * while missing metadata is just an empty result, because build_launch_arguments can leave out the
 * prefetched option.
 */
#include "tovel/launch/authlib_injector.hpp"

#include <fstream>

#include "tovel/core/json.hpp"
#include "tovel/core/log.hpp"
#include "tovel/download/engine.hpp"
#include "tovel/hash/digest.hpp"
#include "tovel/http/client.hpp"

namespace tovel::launch {

namespace fs = std::filesystem;
using Kind = LaunchError::Kind;

namespace {

// Takes exactly 64 hex digits in either case. An empty digest fails as well, which is how a
// missing checksum entry is turned down.
bool is_sha256_hex(std::string_view s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// Gives nothing for a missing, unreadable or non-regular file. The link itself is examined, not
// its target, so a linked jar counts as absent and is fetched again.
std::optional<std::string> file_sha256(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  hash::Hasher hasher(hash::Checksum::Algorithm::Sha256);
  char buffer[1 << 16];
  // The final read usually comes up short and sets the fail state although bytes arrived. The
  // gcount test lets them be hashed before the loop ends.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    hasher.update(buffer, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;
  return hasher.finish_hex();
}

}  // namespace

std::expected<void, LaunchError> install_authlib_injector(std::string_view service_base, const fs::path& jar,
                                                          const download::DownloadState& progress,
                                                          std::stop_token stop) {
  std::string base(service_base);
  while (base.ends_with('/')) base.pop_back();
  http::Request request;
  request.url = base + "/artifact/latest.json";
  request.stop = stop;
  request.timeout = std::chrono::seconds(60);
  auto response = http::client().send(request);
  if (!response) return std::unexpected(LaunchError::of(Kind::Network, response.error().message));
  // The last argument turns exceptions off, so malformed text yields a discarded value that is
  // tested next.
  auto latest = core::Json::parse(response->body, nullptr, false);
  if (latest.is_discarded())
    return std::unexpected(LaunchError::of(Kind::Network, "authlib-injector metadata is not JSON"));
  // A document that is not an object gets the end iterator, so one test covers it and a missing
  // key.
  auto url = latest.is_object() ? latest.find("download_url") : latest.end();
  if (url == latest.end() || !url->is_string()) return std::unexpected(LaunchError::of(Kind::Other));
  std::string digest;
  if (auto sums = latest.find("checksums"); sums != latest.end() && sums->is_object()) {
    auto sha = sums->find("sha256");
    if (sha != sums->end() && sha->is_string()) digest = sha->get<std::string>();
  }
  // Without a published digest the jar cannot be proven, so it is not used.
  if (!is_sha256_hex(digest)) return std::unexpected(LaunchError::of(Kind::Other));
  // The comparison with the file's digest is by exact text, so upper case from the service has to
  // be folded first.
  for (auto& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  if (auto have = file_sha256(jar)) {
    if (*have == digest) return {};
    log::warn("launch", "authlib-injector at {} does not match its published digest, fetching it again", jar.string());
  }
  download::DownloadTask task{url->get<std::string>(), jar, std::nullopt, download::Checksum::sha256(digest),
                              download::DownloadTaskType::AuthlibInjector};
  auto done = download::download_file(task, progress, stop);
  if (!done) return std::unexpected(launch_error_from_download_error(done.error()));
  return {};
}

// The body is returned as received, without parsing. No reason is passed on when the request
// fails.
std::optional<std::string> fetch_yggdrasil_metadata(const std::string& api_root, std::stop_token stop) {
  http::Request request;
  request.url = api_root;
  request.stop = stop;
  request.timeout = std::chrono::seconds(30);
  auto response = http::client().send(request);
  if (!response) return std::nullopt;
  return std::move(response->body);
}

}  // namespace tovel::launch
