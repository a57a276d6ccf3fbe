#pragma once
// The game's version JSON: the vendor's version files, the profiles that mod
// loaders publish, and the files kept under versions/<id>/<id>.json.
//
// The model is tolerant (only `id` is required, library entries and argument
// items stay generic JSON until a version is resolved) while its member
// records are strict: a present `assetIndex` must carry all its keys.

#include <cstdint>
#include <expected>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/core/json.hpp"
#include "tovel/version/error.hpp"

namespace tovel::version {

struct Arguments {
  std::optional<std::vector<core::Json>> game;
  std::optional<std::vector<core::Json>> jvm;
  bool operator==(const Arguments&) const = default;
};

struct AssetIndex {
  std::uint64_t size = 0;
  std::string url;
  std::string id;
  std::uint64_t totalSize = 0;
  // The index file's digest when the document gives one. Kept so that the
  // installer can check the index it downloads; never written back, so the
  // stored form of a version is unchanged.
  std::optional<std::string> sha1;
  bool operator==(const AssetIndex&) const = default;
};

struct Download {
  std::string sha1;
  std::uint64_t size = 0;
  std::string url;
  bool operator==(const Download&) const = default;
};

struct JavaVersion {
  std::string component;
  std::int32_t majorVersion = 0;
  bool operator==(const JavaVersion&) const = default;
};

struct LoggingFileDownload {
  std::string id;
  std::string sha1;
  std::uint64_t size = 0;
  std::string url;
  bool operator==(const LoggingFileDownload&) const = default;
};

struct Logging {
  LoggingFileDownload file;
  std::string argument;
  std::string type;
  bool operator==(const Logging&) const = default;
};

struct Version {
  std::string id;
  std::optional<std::string> time;
  std::optional<std::string> type;
  std::optional<std::string> releaseTime;
  std::optional<std::string> inheritsFrom;
  std::optional<std::int32_t> minimumLauncherVersion;
  std::optional<std::string> minecraftArguments;
  std::optional<Arguments> arguments;
  std::optional<std::string> mainClass;
  std::optional<std::vector<core::Json>> libraries;
  std::optional<std::string> jar;
  std::optional<AssetIndex> assetIndex;
  std::optional<std::string> assets;
  std::optional<std::map<std::string, Download>> downloads;
  std::optional<std::string> client;
  std::optional<std::string> server;
  std::optional<std::map<std::string, Logging>> logging;
  std::optional<JavaVersion> javaVersion;
  std::optional<std::string> clientVersion;
  bool operator==(const Version&) const = default;
};

// The download object of one library file (`downloads`.`artifact` of a library entry).
struct LibraryDownloadInfo {
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
  std::string url;
  std::string path;
  bool operator==(const LibraryDownloadInfo&) const = default;
};

// One library of the Quilt loader metadata: both keys required.
struct QuiltLibrary {
  std::string name;
  std::string url;
  bool operator==(const QuiltLibrary&) const = default;
};

// One library of the Fabric loader metadata: either key may be missing.
struct LauncherMetaLibrariesItems {
  std::optional<std::string> name;
  std::optional<std::string> url;
  bool operator==(const LauncherMetaLibrariesItems&) const = default;
};

core::JsonResult<void> read_value(core::JsonReader& r, Arguments& v);
core::JsonResult<void> read_value(core::JsonReader& r, AssetIndex& v);
core::JsonResult<void> read_value(core::JsonReader& r, Download& v);
core::JsonResult<void> read_value(core::JsonReader& r, JavaVersion& v);
core::JsonResult<void> read_value(core::JsonReader& r, LoggingFileDownload& v);
core::JsonResult<void> read_value(core::JsonReader& r, Logging& v);
core::JsonResult<void> read_value(core::JsonReader& r, Version& v);
core::JsonResult<void> read_value(core::JsonReader& r, LibraryDownloadInfo& v);
core::JsonResult<void> read_value(core::JsonReader& r, QuiltLibrary& v);
core::JsonResult<void> read_value(core::JsonReader& r, LauncherMetaLibrariesItems& v);

void to_json(core::OJson& j, const Arguments& v);
void to_json(core::OJson& j, const AssetIndex& v);
void to_json(core::OJson& j, const Download& v);
void to_json(core::OJson& j, const JavaVersion& v);
void to_json(core::OJson& j, const LoggingFileDownload& v);
void to_json(core::OJson& j, const Logging& v);
void to_json(core::OJson& j, const Version& v);
void to_json(core::OJson& j, const LibraryDownloadInfo& v);
void to_json(core::OJson& j, const QuiltLibrary& v);
void to_json(core::OJson& j, const LauncherMetaLibrariesItems& v);

// Reads a whole version document held in memory.
std::expected<Version, VersionError> parse_version_json(std::string_view bytes);

// Reads a version document from a stream (an entry of an installer archive);
// only white space may follow the value. A failing stream is reported like a
// malformed document.
core::JsonResult<Version> parse_version_json_stream(std::istream& in);

// Why a version sent by a web service could not be had: the body never
// arrived (Transfer, with the HTTP client's text) or it is not a version
// document (Decode, with the JSON reader's text).
struct ResponseError {
  enum class Kind { Transfer, Decode };
  Kind kind = Kind::Decode;
  std::string message;
  bool operator==(const ResponseError&) const = default;
};

// Reads a version from a received HTTP body; `body` holds the body or the
// transfer error's text. The status is not looked at: the body decides, and
// an error page fails as a body that is not a version.
std::expected<Version, ResponseError> read_version_json(const std::expected<std::string, std::string>& body,
                                                        long status);

// The stored form: two-space indent, all 19 keys in order, no final newline.
std::string serialize_version_json(const Version& version);

}  // namespace tovel::version
