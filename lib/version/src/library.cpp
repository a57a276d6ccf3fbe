/*
 * Turns library entries into files to fetch, in input order. An entry is first filtered by its
 * conditions, then tried as a native jar for the machine, and otherwise resolved as an ordinary
 * artifact. Both routes prefer the entry's own download object, fall back to a path built from its
 * name, and end in the same path check. Along the way a result is a library, an empty optional for
 * "nothing here", or an error that stops the whole list. The default argument lists at the end are
 * separate and serve versions without argument lists.
 */
#include "tovel/version/library.hpp"

#include <algorithm>

#include "json_member.hpp"
#include "tovel/core/endpoints.hpp"
#include "tovel/core/error.hpp"
#include "tovel/version/rules.hpp"
#include "tovel/version/version.hpp"

namespace tovel::version {

namespace {

using detail::member;

// A member of another type counts as missing. The pointer leads into the JSON value, so it must
// not outlive it.
const std::string* string_member(const core::Json& object, const char* key) {
  const core::Json* value = member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

struct Coordinate {
  std::string_view group, artifact, version;
};

// Takes exactly two colons: "a.b:c:1" splits into "a.b", "c" and "1", while "a:b" and "a:b:1:x"
// give nothing. The parts are views into `name`.
std::optional<Coordinate> split_coordinate(std::string_view name) {
  auto first = name.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = name.find(':', first + 1);
  if (second == std::string_view::npos || name.find(':', second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  return Coordinate{name.substr(0, first), name.substr(first + 1, second - first - 1), name.substr(second + 1)};
}

// The Maven layout: group/path/artifact/version/<stem>.jar.
std::string maven_path(const Coordinate& c, std::string_view stem) {
  std::string path(c.group);
  // Only the group's dots become folders; those of the version stay. "a.b:c:1.2" with stem "c-1.2"
  // gives "a/b/c/1.2/c-1.2.jar".
  std::replace(path.begin(), path.end(), '.', '/');
  path += '/';
  path += c.artifact;
  path += '/';
  path += c.version;
  path += '/';
  path += stem;
  path += ".jar";
  return path;
}

std::string library_base_of(const core::Json& library, std::string_view fallback) {
  if (const auto* url = string_member(library, "url")) return *url;
  return std::string(fallback);
}

// The classifier this machine takes from `natives`; "${arch}" always reads as
// 64, whatever the machine's architecture.
std::optional<std::string> native_classifier(const core::Json& library, const platform::PlatformInfo& machine) {
  const core::Json* natives = member(library, "natives");
  if (!natives) return std::nullopt;
  // The OS name is a view, which need not end in a null character, so it is copied into a string
  // before it serves as a C string key.
  const std::string* classifier = string_member(*natives, std::string(rule_os_name(machine.os_family)).c_str());
  if (!classifier) return std::nullopt;
  std::string out = *classifier;
  // The search resumes after the two characters just written. "natives-windows-${arch}" becomes
  // "natives-windows-64".
  for (auto at = out.find("${arch}"); at != std::string::npos; at = out.find("${arch}", at + 2)) {
    out.replace(at, 7, "64");
  }
  return out;
}

using LibraryResult = std::expected<std::optional<ResolvedLibrary>, VersionError>;

// Every resolved library passes through here, since its path may come straight from the version
// document.
LibraryResult checked(ResolvedLibrary library) {
  if (!is_safe_relative_path(library.path)) return std::unexpected(VersionError::bad_version_json());
  return library;
}

LibraryResult resolve_native(const core::Json& library, const std::string& classifier, std::string_view base) {
  const core::Json* downloads = member(library, "downloads");
  const core::Json* classifiers = downloads ? member(*downloads, "classifiers") : nullptr;
  const core::Json* entry = classifiers ? member(*classifiers, classifier.c_str()) : nullptr;
  if (entry && entry->is_object()) {
    const std::string* url = string_member(*entry, "url");
    const std::string* path = string_member(*entry, "path");
    // Both strings are needed; with either one missing the entry's name is used instead.
    if (url && path) {
      ResolvedLibrary out{LibraryKind::Native, std::nullopt, *url, *path, std::nullopt};
      if (const auto* sha1 = string_member(*entry, "sha1")) out.sha1 = *sha1;
      // A size that is not an unsigned integer is left unset rather than refused.
      if (const auto* size = member(*entry, "size"); size && size->is_number_unsigned()) {
        out.size = size->get<std::uint64_t>();
      }
      return checked(std::move(out));
    }
  }
  const std::string* name = string_member(library, "name");
  auto coordinate = name ? split_coordinate(*name) : std::nullopt;
  // Not an error: the empty result lets resolve_one go on to the artifact.
  if (!coordinate) return std::optional<ResolvedLibrary>{};
  std::string stem = std::string(coordinate->artifact) + "-" + std::string(coordinate->version) + "-" + classifier;
  std::string path = maven_path(*coordinate, stem);
  return checked({LibraryKind::Native, std::nullopt, library_base_of(library, base) + path, path, std::nullopt});
}

LibraryResult resolve_artifact(const core::Json& library, std::string_view base) {
  const core::Json* downloads = member(library, "downloads");
  const core::Json* artifact = downloads ? member(*downloads, "artifact") : nullptr;
  if (artifact && artifact->is_object()) {
    // The object is written out and parsed again so that the record's own strict reader checks it.
    // A malformed one is an error and does not fall back to the name.
    auto info = core::parse_json<LibraryDownloadInfo>(artifact->dump());
    if (!info) return std::unexpected(VersionError::json(info.error().text()));
    return checked(
        {LibraryKind::Artifact, info->size, std::move(info->url), std::move(info->path), std::move(info->sha1)});
  }
  const std::string* name = string_member(library, "name");
  auto coordinate = name ? split_coordinate(*name) : std::nullopt;
  // Nothing is left to try after the name, so here its absence is an error, unlike in
  // resolve_native.
  if (!coordinate) return std::unexpected(VersionError::bad_version_json());
  std::string stem = std::string(coordinate->artifact) + "-" + std::string(coordinate->version);
  std::string path = maven_path(*coordinate, stem);
  return checked({LibraryKind::Artifact, std::nullopt, library_base_of(library, base) + path, path, std::nullopt});
}

LibraryResult resolve_one(const core::Json& library, const platform::PlatformInfo& machine, std::string_view base) {
  // Only a literal false skips the entry; a missing or non-boolean value keeps it.
  if (const auto* clientreq = member(library, "clientreq");
      clientreq && clientreq->is_boolean() && !clientreq->get<bool>()) {
    return std::optional<ResolvedLibrary>{};
  }
  // Library rules are decided with no features enabled. A `rules` member that is not an array is
  // ignored.
  if (const auto* rules = member(library, "rules"); rules && rules->is_array() && !rules_allow(*rules, {}, machine)) {
    return std::optional<ResolvedLibrary>{};
  }
  if (auto classifier = native_classifier(library, machine)) {
    auto native = resolve_native(library, *classifier, base);
    // An error or a found native ends the entry, so its plain artifact is not added as well. Only
    // an empty result goes on.
    if (!native || *native) return native;
  }
  return resolve_artifact(library, base);
}

}  // namespace

const std::string& default_library_base() {
  // Built on the first call and kept for the life of the program, so the reference stays valid and
  // later changes to the setting are not picked up.
  static const std::string base = [] {
    std::string b = core::endpoints().libraries;
    // Paths are appended directly to the base, so the slash must be there.
    if (b.empty() || b.back() != '/') b += '/';
    return b;
  }();
  return base;
}

std::expected<std::vector<ResolvedLibrary>, VersionError> resolve_library(std::span<const core::Json> libraries,
                                                                          const platform::PlatformInfo& machine,
                                                                          std::string_view library_base) {
  std::vector<ResolvedLibrary> out;
  for (const auto& library : libraries) {
    auto one = resolve_one(library, machine, library_base);
    TOVEL_TRY(one);
    // Skipped entries leave no gap, and repeated libraries are kept.
    if (*one) out.push_back(std::move(**one));
  }
  return out;
}

bool is_safe_relative_path(std::string_view path) {
  if (path.empty()) return false;
  std::size_t start = 0;
  while (true) {
    // Each piece between slashes is checked, the last one included: "a/b" tests "a", then "b". A
    // leading, doubled or trailing slash produces an empty piece, which is tested too.
    auto end = path.find('/', start);
    if (!core::is_plain_name(
            path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start))) {
      return false;
    }
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// Callers get their own copy to change. "-cp" and "${classpath}" must stay adjacent and in this
// order, as the second is the first one's value.
std::vector<std::string> default_jvm_arguments() {
  // The quotes around the property options belong to the entries.
  static const std::vector<std::string> list = {
      "\"-Djava.library.path=${natives_directory}\"",
      "\"-Djna.tmpdir=${natives_directory}\"",
      "\"-Dorg.lwjgl.system.SharedLibraryExtractPath=${natives_directory}\"",
      "\"-Dio.netty.native.workdir=${natives_directory}\"",
      "\"-Dminecraft.launcher.brand=${launcher_name}\"",
      "\"-Dminecraft.launcher.version=${launcher_version}\"",
      "\"-Dfile.encoding=UTF-8\"",
      "\"-Dsun.stdout.encoding=UTF-8\"",
      "\"-Dsun.stderr.encoding=UTF-8\"",
      "\"-Djava.rmi.server.useCodebaseOnly=true\"",
      "\"-XX:MaxInlineSize=420\"",
      "\"-XX:-UseAdaptiveSizePolicy\"",
      "\"-XX:-OmitStackTraceInFastThrow\"",
      "\"-XX:-DontCompileHugeMethods\"",
      "\"-Dcom.sun.jndi.rmi.object.trustURLCodebase=false\"",
      "\"-Dcom.sun.jndi.cosnaming.object.trustURLCodebase=false\"",
      "\"-Dlog4j2.formatMsgNoLookups=true\"",
      "-cp",
      "${classpath}",
  };
  return list;
}

std::vector<std::string> default_game_arguments() {
  // Each option is followed by its value. resolve_version appends a version's `minecraftArguments`
  // to these and regroups them, so an option repeated there, such as "--gameDir", replaces the
  // value given here but keeps its position.
  static const std::vector<std::string> list = {
      "--username",    "${auth_player_name}",  "--version",     "${version_name}", "--gameDir", "${game_directory}",
      "--assetsDir",   "${assets_root}",       "--assetIndex",  "${asset_index}",  "--uuid",    "${auth_uuid}",
      "--accessToken", "${auth_access_token}", "--clientId",    "${clientid}",     "--xuid",    "${auth_xuid}",
      "--userType",    "${user_type}",         "--versionType", "${version_type}", "--width",   "${resolution_width}",
      "--height",      "${resolution_height}",
  };
  return list;
}

}  // namespace tovel::version
