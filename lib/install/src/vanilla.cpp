/*
 * Fetches the version manifest, a version's JSON and its asset index, and turns what they list
 * into download tasks for the client jar, the libraries and the assets. The three documents are
 * read here at once, while the other files are only described by address, target path, size and
 * digest. Asset hashes, the client digest and the index id are checked before they become part of
 * a path or an address. Failures come back as `InstallError` values, so a caller can stop at the
 * first one.
 */
#include "tovel/install/vanilla.hpp"

#include <fmt/format.h>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/record.hpp"
#include "tovel/hash/digest.hpp"
#include "tovel/http/client.hpp"
#include "tovel/version/library.hpp"
#include "tovel/version/version.hpp"

namespace tovel::install {

template <core::RecordOf<LatestVersion> C, class V>
void for_each_field(C& c, V&& v) {
  v("release", c.release);
  v("snapshot", c.snapshot);
}

template <core::RecordOf<VersionInfo> C, class V>
void for_each_field(C& c, V&& v) {
  v("id", c.id);
  v("type", c.type);
  v("url", c.url);
  v("time", c.time);
  v("releaseTime", c.releaseTime);
  v("sha1", c.sha1);
  v("complianceLevel", c.complianceLevel);
}

template <core::RecordOf<VersionManifest> C, class V>
void for_each_field(C& c, V&& v) {
  v("latest", c.latest);
  v("versions", c.versions);
}

template <core::RecordOf<AssetIndexObjectInfo> C, class V>
void for_each_field(C& c, V&& v) {
  v("hash", c.hash);
  v("size", c.size);
}

TOVEL_LOCAL_RECORD(LatestVersion, core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD(VersionInfo, core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD(VersionManifest, core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD(AssetIndexObjectInfo, core::MissingKeys::Refused)

namespace fs = std::filesystem;
using download::Checksum;
using download::DownloadTask;
using download::DownloadTaskType;

namespace {

// Strips every slash at the end, so that formats such as "{}/{}/{}" add exactly one: "host/data//"
// becomes "host/data". An empty string ends the loop at once.
std::string without_trailing_slash(std::string s) {
  while (s.ends_with('/')) s.pop_back();
  return s;
}

// The whole body of a GET request, whatever its status: the content decides.
std::expected<std::string, InstallError> get_text(const std::string& url, std::stop_token stop) {
  http::Request request;
  request.url = url;
  request.stop = std::move(stop);
  auto response = http::client().send(request);
  if (!response) {
    // A stopped request keeps its own kind, so callers can tell a cancellation from a network
    // failure.
    if (response.error().kind == http::ErrorKind::Aborted)
      return std::unexpected(InstallError::of(InstallError::Kind::Aborted, response.error().message));
    return std::unexpected(InstallError::network(response.error().message));
  }
  return std::move(response->body);
}

std::string sha1_of(std::string_view bytes) {
  hash::Hasher hasher(Checksum::Algorithm::Sha1);
  hasher.update(bytes);
  return hasher.finish_hex();
}

// The same wording as the download engine's mismatches: the address whose bytes were wrong.
std::expected<void, InstallError> check_digest(std::string_view bytes, const std::string& expected,
                                               const std::string& url) {
  if (hash::digest_matches(sha1_of(bytes), Checksum::sha1(expected))) return {};
  return std::unexpected(InstallError::checksum_mismatch(url));
}

}  // namespace

TOVEL_RECORD_JSON(LatestVersion)
TOVEL_RECORD_JSON(VersionInfo)
TOVEL_RECORD_JSON(VersionManifest)
TOVEL_RECORD_JSON_READER(AssetIndexObjectInfo)

VendorHosts VendorHosts::from(const core::Endpoints& endpoints) {
  // The manifest address is complete and used as it stands. The other two are bases to which paths
  // are appended, hence the trimming.
  return {endpoints.version_manifest, without_trailing_slash(endpoints.game_data),
          without_trailing_slash(endpoints.resources)};
}

// For "1.20.4" this gives versions/1.20.4/1.20.4.json. The id goes into the path as given, so it
// must already be known to be a plain name.
fs::path version_json_path(const fs::path& versions, std::string_view id) {
  return versions / std::string(id) / (std::string(id) + ".json");
}

// Requires exactly 40 hex digits of either case. A text that passes holds no slash or dot and can
// stand as a single path component, and its first two characters can be taken without a length
// check.
bool is_sha1_hex(std::string_view text) {
  if (text.size() != 40) return false;
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::expected<VersionManifest, InstallError> fetch_version_manifest(const VendorHosts& hosts, std::stop_token stop) {
  auto text = get_text(hosts.version_manifest, std::move(stop));
  TOVEL_TRY(text);
  auto manifest = core::parse_json<VersionManifest>(*text);
  // A body that is not a manifest, such as an error page, also counts as a network error, because
  // `get_text` does not look at the status.
  if (!manifest) return std::unexpected(InstallError::network(manifest.error().text()));
  return std::move(*manifest);
}

// Checks, parses and resolves the version file, and stores it only after all of that has
// succeeded, so a refused document leaves nothing in the versions folder.
std::expected<version::ResolvedVersion, InstallError> fetch_version_json(const VersionInfo& info,
                                                                         const GameDirectories& dirs,
                                                                         std::stop_token stop) {
  auto text = get_text(info.url, std::move(stop));
  TOVEL_TRY(text);
  // Compared before parsing: an error page arrives here as an ordinary body and is reported as a
  // checksum mismatch rather than as broken JSON.
  if (auto ok = check_digest(*text, info.sha1, info.url); !ok) return std::unexpected(ok.error());

  auto parsed = version::parse_version_json(*text);
  if (!parsed) return std::unexpected(InstallError::resolve_failed(parsed.error()));
  // The id names the folder the text is stored in and must be the version asked for.
  if (parsed->id != info.id || !version::is_plain_name(parsed->id)) {
    return std::unexpected(InstallError::resolve_failed(version::VersionError::invalid_minecraft_version()));
  }
  auto resolved = version::resolve_version(*parsed, dirs);
  if (!resolved) return std::unexpected(InstallError::resolve_failed(resolved.error()));
  // Checked again after resolving, because the path below is built from the resolved id and not
  // from the parsed one.
  if (resolved->id != info.id) {
    return std::unexpected(InstallError::resolve_failed(version::VersionError::invalid_minecraft_version()));
  }

  auto path = version_json_path(dirs.versions, resolved->id);
  std::error_code ec;
  // Succeeds without an error when the folder is already there, so a repeated install passes
  // through here too.
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(InstallError::io(ec));
  // Stores the text as received, not a new rendering of the parsed record, so the file on disk
  // still has the digest listed in the manifest.
  if (auto written = core::write_file_atomic(path, *text); !written)
    return std::unexpected(InstallError::io(written.error()));
  return std::move(*resolved);
}

// Describes the client jar without fetching it. The jar ends up beside the version's JSON, as
// versions/<id>/<id>.jar.
std::expected<DownloadTask, InstallError> client_download_task(const version::ResolvedVersion& version,
                                                               const GameDirectories& dirs, const VendorHosts& hosts) {
  auto it = version.downloads.find("client");
  // The error carries the name of the entry that was not found.
  if (it == version.downloads.end()) return std::unexpected(InstallError::invalid_version_json("client"));
  const auto& client = it->second;
  // The digest becomes part of the address.
  if (!is_sha1_hex(client.sha1)) {
    return std::unexpected(InstallError::resolve_failed(version::VersionError::bad_version_json()));
  }
  DownloadTask task;
  // Relies on `hosts.data` having no slash at the end, which `VendorHosts::from` takes care of.
  task.url = fmt::format("{}/v1/objects/{}/client.jar", hosts.data, client.sha1);
  task.file = dirs.versions / version.id / (version.id + ".jar");
  task.size_bytes = client.size;
  task.checksum = Checksum::sha1(client.sha1);
  task.task_type = DownloadTaskType::Unknown;
  return task;
}

// Gives one task per library, in the order of the input. Duplicates are not merged, and an empty
// list gives an empty result.
std::vector<DownloadTask> library_download_tasks(const GameDirectories& dirs,
                                                 const std::vector<version::ResolvedLibrary>& libraries) {
  std::vector<DownloadTask> tasks;
  tasks.reserve(libraries.size());
  for (const auto& library : libraries) {
    DownloadTask task;
    task.url = library.url;
    task.file = dirs.libraries / library.path;
    task.size_bytes = library.size;
    // The digest is optional for a library; one without it gets a task with no checksum, but still
    // with its size.
    task.checksum = library.sha1 ? Checksum::sha1(*library.sha1) : Checksum::none();
    task.task_type = DownloadTaskType::Libraries;
    tasks.push_back(std::move(task));
  }
  return tasks;
}

// Works on text that was already read and makes no request. The task for the index itself is
// placed last, and `asset_download_tasks` relies on that when it calls `back()`.
std::expected<std::vector<DownloadTask>, InstallError> asset_tasks_from_index(const GameDirectories& dirs,
                                                                              const version::AssetIndex& index,
                                                                              std::string_view index_text,
                                                                              const VendorHosts& hosts) {
  // The index id becomes a file name under assets/indexes, so it is checked before any task is
  // built.
  if (!version::is_plain_name(index.id)) {
    return std::unexpected(InstallError::resolve_failed(version::VersionError::bad_version_json()));
  }
  auto document = core::parse_json<core::Json>(index_text);
  if (!document) return std::unexpected(InstallError::json_parse(document.error().text()));
  // A document that is not an object, such as an array, takes the same way out as one without the
  // key: both end at the missing field error.
  auto objects_it = document->is_object() ? document->find("objects") : document->end();
  if (objects_it == document->end()) return std::unexpected(InstallError::json_parse("missing field `objects`"));
  // Converts just this part, by way of its text, so other keys of the index have no influence on
  // the result.
  auto objects = core::parse_json<std::map<std::string, AssetIndexObjectInfo>>(objects_it->dump());
  if (!objects) return std::unexpected(InstallError::json_parse(objects.error().text()));

  std::vector<DownloadTask> tasks;
  tasks.reserve(objects->size() + 1);
  // The map is ordered by asset name, so the same index gives the same task order. The name itself
  // serves the error message alone, since files are stored by hash. One bad hash refuses the whole
  // list.
  for (const auto& [name, object] : *objects) {
    // The hash names a folder and a file.
    if (!is_sha1_hex(object.hash)) {
      return std::unexpected(InstallError::json_parse(fmt::format("asset {} has no valid SHA-1 hash", name)));
    }
    // A hash starting with "ab12" is stored as objects/ab/ab12…, and its address has the same two
    // parts.
    auto prefix = object.hash.substr(0, 2);
    DownloadTask task;
    task.url = fmt::format("{}/{}/{}", hosts.assets, prefix, object.hash);
    task.file = dirs.assets / "objects" / prefix / object.hash;
    task.size_bytes = object.size;
    task.checksum = Checksum::sha1(object.hash);
    tasks.push_back(std::move(task));
  }
  DownloadTask self;
  self.url = index.url;
  self.file = dirs.assets / "indexes" / (index.id + ".json");
  self.size_bytes = index.size;
  // With its digest a changed index of the same id is fetched again instead of kept.
  self.checksum = index.sha1 && is_sha1_hex(*index.sha1) ? Checksum::sha1(*index.sha1) : Checksum::none();
  tasks.push_back(std::move(self));
  return tasks;
}

// Reads the index, checks it, builds the tasks and then puts the index in place. The text is
// stored last, so an index that failed its digest or could not be parsed does not replace a stored
// one.
std::expected<std::vector<DownloadTask>, InstallError> asset_download_tasks(const GameDirectories& dirs,
                                                                            const version::AssetIndex& index,
                                                                            const VendorHosts& hosts,
                                                                            std::stop_token stop) {
  auto text = get_text(index.url, std::move(stop));
  TOVEL_TRY(text);
  // Without a listed digest the text is still held to the format, since `asset_tasks_from_index`
  // has to parse it.
  if (index.sha1) {
    if (auto ok = check_digest(*text, *index.sha1, index.url); !ok) return std::unexpected(ok.error());
  }
  auto tasks = asset_tasks_from_index(dirs, index, *text, hosts);
  TOVEL_TRY(tasks);
  // The index is stored as it was read, so that its task finds it in place
  // instead of fetching it a second time. Should that fail, the task still
  // fetches it and reports its own error.
  const auto& stored = tasks->back().file;
  // A file that cannot be read counts as empty and so differs from the text, which cannot be empty
  // after parsing. An identical file is left untouched, while other content is replaced even when
  // its size is the same.
  if (core::read_file(stored).value_or(std::string()) != *text) {
    std::error_code ec;
    fs::create_directories(stored.parent_path(), ec);
    if (!ec) (void)core::write_file_atomic(stored, *text);
  }
  return tasks;
}

// Log4j configuration, written out byte for byte with its CRLF line ends. `%msg{nolookups}` prints
// a message as it is instead of expanding `${...}` in it. The marker filter drops events marked
// NETWORK_PACKETS, and NEUTRAL leaves the others to the log level. The root logger sends its
// output to the console and to logs/latest.log.
const std::string_view kLoggingConfig =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<Configuration status=\"WARN\">\r\n"
    "    <Appenders>\r\n"
    "        <Console name=\"SysOut\" target=\"SYSTEM_OUT\">\r\n"
    "            <PatternLayout pattern=\"[%d{HH:mm:ss}] [%t/%level]: %msg{nolookups}%n\" />\r\n"
    "        </Console>\r\n"
    "        <Queue name=\"ServerGuiConsole\">\r\n"
    "            <PatternLayout pattern=\"[%d{HH:mm:ss} %level]: %msg{nolookups}%n\" />\r\n"
    "        </Queue>\r\n"
    "        <RollingRandomAccessFile name=\"File\" fileName=\"logs/latest.log\" "
    "filePattern=\"logs/%d{yyyy-MM-dd}-%i.log.gz\">\r\n"
    "            <PatternLayout pattern=\"[%d{HH:mm:ss}] [%t/%level]: %msg{nolookups}%n\" />\r\n"
    "            <Policies>\r\n"
    "                <TimeBasedTriggeringPolicy />\r\n"
    "                <OnStartupTriggeringPolicy />\r\n"
    "            </Policies>\r\n"
    "        </RollingRandomAccessFile>\r\n"
    "    </Appenders>\r\n"
    "    <Loggers>\r\n"
    "        <Root level=\"info\">\r\n"
    "            <filters>\r\n"
    "                <MarkerFilter marker=\"NETWORK_PACKETS\" onMatch=\"DENY\" onMismatch=\"NEUTRAL\" />\r\n"
    "            </filters>\r\n"
    "            <AppenderRef ref=\"SysOut\"/>\r\n"
    "            <AppenderRef ref=\"File\"/>\r\n"
    "        </Root>\r\n"
    "    </Loggers>\r\n"
    "</Configuration>\r\n";

// The id becomes a folder name, so it is checked before anything is created. An existing
// log4j2.xml is not looked at, so edits made to it do not outlast the next call.
std::expected<void, InstallError> write_logging_config(const GameDirectories& dirs, std::string_view version_id) {
  if (!version::is_plain_name(version_id)) {
    return std::unexpected(InstallError::resolve_failed(version::VersionError::bad_version_json()));
  }
  auto path = dirs.versions / std::string(version_id) / "log4j2.xml";
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(InstallError::io(ec));
  if (auto written = core::write_file_atomic(path, kLoggingConfig); !written) {
    return std::unexpected(InstallError::io(written.error()));
  }
  return {};
}

}  // namespace tovel::install
