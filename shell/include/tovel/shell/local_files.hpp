#pragma once
// Local files the interface may reach: through the asset scheme (images and
// music of the data folder) and through the opener. Only files under the data
// root and files or folders the player picked in a dialog during this run are
// in scope; everything else is refused, whatever the path says ("..", links):
// paths are judged by core::real_path.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tovel/core/path_scope.hpp"

namespace tovel::shell {

using ScopeMiss = core::PathMiss;

class LocalScope {
 public:
  LocalScope() = default;
  explicit LocalScope(std::filesystem::path root);

  void set_root(std::filesystem::path root);
  // A file the player picked; a folder admits its own entries, or everything below it with `recursive`.
  void allow_file(const std::filesystem::path& path);
  void allow_directory(const std::filesystem::path& path, bool recursive);

  // The real path (every link and ".." resolved) when it lies in scope;
  // Missing when a component does not exist, Outside when it lies elsewhere,
  // Invalid or TooLong for a path no file can have (core::PathMiss).
  std::expected<std::filesystem::path, ScopeMiss> resolve(const std::filesystem::path& path) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> roots_;  // everything below
  std::vector<std::filesystem::path> files_;
  std::vector<std::filesystem::path> folders_;  // their own entries only
};

// The bytes of a file an answer carries: the caller streams them from the
// file, since a track can be hundreds of MiB and is never held whole.
struct FilePart {
  std::filesystem::path path;  // resolved, in scope
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t file_size = 0;
};

struct LocalResponse {
  int status = 200;
  std::string content_type;
  std::string body;  // a refusal's text; empty when `file` is set
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<FilePart> file;
  // The file asked for, resolved, once it is known to be a file of the scope (with a range outside it too).
  std::filesystem::path resolved;
};

// The status and text a path the scope does not serve is answered with.
std::pair<int, std::string_view> asset_refusal(ScopeMiss miss);

// Answers "asset://localhost/<percent-encoded absolute path>[?query]": the
// file, or the part a "Range: bytes=..." header asks for (206), or 403 for a
// path out of scope, 404 for a missing file (or any missing component on the
// way), 416 for a range outside the file, 400 for a path holding a NUL
// character and 414 for one longer than the system takes.
LocalResponse serve_local_file(const LocalScope& scope, std::string_view uri_path,
                               std::optional<std::string_view> range_header);

struct ByteRange {
  std::uint64_t first;
  std::uint64_t last;  // inclusive
};
// One range of a "bytes=" header; nothing for a header that asks for none we
// serve (several ranges, another unit); `unsatisfiable` when it lies past the end.
struct RangeRequest {
  std::optional<ByteRange> range;
  bool unsatisfiable = false;
};
RangeRequest parse_range(std::string_view header, std::uint64_t size);

// The bytes of `part`, read whole: for small answers and tests only.
std::string read_part(const FilePart& part);

std::string percent_decode(std::string_view text);

// The opener's checks: web addresses over http and https, mailto: and tel:
// only, given back in the spelling that is opened; paths only in scope. An
// error text for the page otherwise.
std::expected<std::string, std::string> check_open_url(std::string_view url);
std::expected<std::filesystem::path, std::string> check_open_path(const LocalScope& scope, std::string_view path);

}  // namespace tovel::shell
