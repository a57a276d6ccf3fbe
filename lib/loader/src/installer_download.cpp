/*
 * Fetches an installer jar together with the digest published beside it. download_installer first
 * asks fetch_maven_sha1 for the digest and refuses to go on without one, then clears the
 * destination and gives URL, path and digest to the download engine as a single task. Failures
 * come back as LoaderError.
 */
#include <algorithm>
#include <cctype>

#include "tovel/config/download_config.hpp"
#include "tovel/download/engine.hpp"
#include "tovel/http/client.hpp"
#include "tovel/loader/install.hpp"

namespace tovel::loader {

namespace {

bool is_sha1_hex(std::string_view text) {
  return text.size() == 40 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

std::string trimmed(std::string_view text) {
  // unsigned char keeps bytes above 127 from turning negative, which isspace does not accept.
  auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

download::Checksum fetch_maven_sha1(const std::string& url, std::stop_token stop) {
  http::Request request;
  request.url = url + ".sha1";
  request.stop = stop;
  auto response = http::client().send(request);
  // A failed request, an error status and a malformed body all give the same answer, no checksum;
  // the caller decides what that means.
  if (!response || (response->status >= 400 && response->status <= 599)) return download::Checksum::none();
  auto digest = trimmed(response->body);
  if (!is_sha1_hex(digest)) return download::Checksum::none();
  // A9 and a9 mean the same byte; lower case leaves one spelling to compare.
  std::transform(digest.begin(), digest.end(), digest.begin(), [](unsigned char c) { return std::tolower(c); });
  return download::Checksum::sha1(std::move(digest));
}

std::expected<void, LoaderError> download_installer(const std::string& url, const std::filesystem::path& destination,
                                                    const LoaderContext& ctx) {
  std::error_code ec;
  std::filesystem::create_directories(destination.parent_path(), ec);
  if (ec) return std::unexpected(LoaderError::io(ec));
  auto checksum = fetch_maven_sha1(url, ctx.stop);
  // The jar is run with the player's rights: without a digest to prove it, it is not taken.
  if (checksum.algorithm == download::Checksum::Algorithm::None) {
    return std::unexpected(
        LoaderError::of(LoaderError::Kind::ChecksumMissmatch, "no valid SHA-1 digest is published for " + url));
  }
  // A missing file is no error for remove. This step comes after the digest check, so a refusal
  // there leaves an earlier file in place.
  std::filesystem::remove(destination, ec);
  if (ec) return std::unexpected(LoaderError::io(ec));

  download::DownloadState state;
  if (ctx.progress.on_download) ctx.progress.on_download(LoaderProgress::Phase::DownloadInstaller, state);
  download::DownloadTask task{url, destination, std::nullopt, std::move(checksum), download::DownloadTaskType::Unknown};
  const download::DownloadOptions options = config::download_options(ctx.download);
  auto done = download::download_files({std::move(task)}, options, state, ctx.stop);
  if (!done) return std::unexpected(from_download_error(done.error()));
  return {};
}

}  // namespace tovel::loader
