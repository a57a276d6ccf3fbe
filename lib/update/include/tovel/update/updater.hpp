#pragma once
// The self-updater: asks the update service whether a newer build exists,
// downloads it while reporting each chunk, proves it by its minisign
// signature against the key the build carries, and puts it in place of the
// running program's file.
//
// The service answers 204 when there is nothing newer, or 200 with a JSON
// record {"version", "date" (RFC 3339, optional), "notes" (optional), "url",
// "signature" (the text of the package's .minisig file)}. Only https is
// spoken to the service and for the package.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/http/client.hpp"
#include "tovel/update/minisign.hpp"

namespace tovel::update {

// The updater's part of the application context.
struct UpdaterConfig {
  std::string pubkey;                  // Base64 of a minisign public-key file
  std::vector<std::string> endpoints;  // replaced by every query
};

// What is running: the words that fill an endpoint's "{{target}}", "{{arch}}"
// and "{{current_version}}", and the file an update replaces.
struct HostProgram {
  std::string current_version;
  std::string target;
  std::string arch;
  std::filesystem::path executable;
  const http::Client* client = nullptr;  // the process's shared client when null
};

// The running Linux program: version as given, "linux", the machine's
// architecture and /proc/self/exe.
HostProgram running_program(std::string current_version);

struct UpdaterError {
  enum class Kind { Failed, Aborted };
  Kind kind = Kind::Failed;
  std::string message;

  static UpdaterError failed(std::string text) { return {Kind::Failed, std::move(text)}; }
  static UpdaterError aborted() { return {Kind::Aborted, "the update was cancelled"}; }
};

// A newer build the service offers.
struct Release {
  std::string version;
  std::optional<std::int64_t> date;  // Unix seconds
  std::optional<std::string> notes;
  std::string download_url;
  std::string signature;
};

// Called for every received chunk with its length and the response's
// Content-Length when it gave a number.
using ChunkFn = std::function<void(std::size_t length, std::optional<std::uint64_t> content_length)>;

class Updater {
 public:
  // Nothing when the offered version is not newer than the running one.
  std::expected<std::optional<Release>, UpdaterError> check(std::stop_token stop = {}) const;

  // The package, once every byte arrived and its signature holds; `on_finish`
  // runs after the last chunk, before the signature is checked.
  std::expected<std::string, UpdaterError> download(const Release& release, const ChunkFn& on_chunk,
                                                    const std::function<void()>& on_finish,
                                                    std::stop_token stop = {}) const;

  // Writes the package beside the running program, syncs it and renames it
  // over the old file, which stays whole until then.
  std::expected<void, UpdaterError> install(std::string_view package, std::stop_token stop = {}) const;

  const std::vector<std::string>& endpoints() const { return endpoints_; }

 private:
  friend class UpdaterBuilder;
  Updater(MinisignKey key, std::vector<std::string> endpoints, HostProgram host)
      : key_(key), endpoints_(std::move(endpoints)), host_(std::move(host)) {}
  std::string fill(std::string_view endpoint) const;
  const http::Client& client() const;

  MinisignKey key_;
  std::vector<std::string> endpoints_;
  HostProgram host_;
};

class UpdaterBuilder {
 public:
  UpdaterBuilder(UpdaterConfig config, HostProgram host) : config_(std::move(config)), host_(std::move(host)) {}
  // Every endpoint must be an https address.
  std::expected<void, UpdaterError> endpoints(std::vector<std::string> urls);
  // Fails without an endpoint or without a usable public key.
  std::expected<Updater, UpdaterError> build() const;

 private:
  UpdaterConfig config_;
  HostProgram host_;
};

// "2024-05-01T12:00:00Z", with fractions and offsets, as Unix seconds.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

}  // namespace tovel::update
