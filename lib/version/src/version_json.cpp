#include "tovel/version/version.hpp"

namespace tovel::version {

using core::Field;
using core::field;
using core::JsonReader;
using core::JsonResult;
using core::OJson;

// ---- reading -------------------------------------------------------------------

JsonResult<void> read_value(JsonReader& r, Arguments& v) {
  return core::read_record(r, "Arguments", {field("game", v.game), field("jvm", v.jvm)});
}

JsonResult<void> read_value(JsonReader& r, AssetIndex& v) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == core::JsonKind::Array) {
    return core::read_record(r, "AssetIndex",
                             {field("size", v.size), field("url", v.url), field("id", v.id),
                              field("totalSize", v.totalSize)});
  }
  // The digest is taken when it is a string and otherwise passed over, as the
  // unknown key it is for the stored form.
  Field sha1{"sha1", false, [&v](JsonReader& reader) -> JsonResult<void> {
               auto k = reader.peek();
               if (!k) return std::unexpected(k.error());
               if (*k != core::JsonKind::String) return reader.skip_value();
               auto text = reader.read_string();
               if (!text) return std::unexpected(text.error());
               v.sha1 = std::move(*text);
               return {};
             }};
  return core::read_record(r, "AssetIndex",
                           {field("size", v.size), field("url", v.url), field("id", v.id),
                            field("totalSize", v.totalSize), std::move(sha1)});
}

JsonResult<void> read_value(JsonReader& r, Download& v) {
  return core::read_record(r, "Download", {field("sha1", v.sha1), field("size", v.size), field("url", v.url)});
}

JsonResult<void> read_value(JsonReader& r, JavaVersion& v) {
  return core::read_record(r, "JavaVersion",
                           {field("component", v.component), field("majorVersion", v.majorVersion)});
}

JsonResult<void> read_value(JsonReader& r, LoggingFileDownload& v) {
  return core::read_record(r, "LoggingFileDownload",
                           {field("id", v.id), field("sha1", v.sha1), field("size", v.size), field("url", v.url)});
}

JsonResult<void> read_value(JsonReader& r, Logging& v) {
  return core::read_record(r, "Logging",
                           {field("file", v.file), field("argument", v.argument), field("type", v.type)});
}

JsonResult<void> read_value(JsonReader& r, Version& v) {
  return core::read_record(
      r, "Version",
      {field("id", v.id), field("time", v.time), field("type", v.type), field("releaseTime", v.releaseTime),
       field("inheritsFrom", v.inheritsFrom), field("minimumLauncherVersion", v.minimumLauncherVersion),
       field("minecraftArguments", v.minecraftArguments), field("arguments", v.arguments),
       field("mainClass", v.mainClass), field("libraries", v.libraries), field("jar", v.jar),
       field("assetIndex", v.assetIndex), field("assets", v.assets), field("downloads", v.downloads),
       field("client", v.client), field("server", v.server), field("logging", v.logging),
       field("javaVersion", v.javaVersion), field("clientVersion", v.clientVersion)});
}

JsonResult<void> read_value(JsonReader& r, LibraryDownloadInfo& v) {
  return core::read_record(r, "LibraryDownloadInfo",
                           {field("sha1", v.sha1), field("size", v.size), field("url", v.url),
                            field("path", v.path)});
}

JsonResult<void> read_value(JsonReader& r, QuiltLibrary& v) {
  return core::read_record(r, "QuiltLibrary", {field("name", v.name), field("url", v.url)});
}

JsonResult<void> read_value(JsonReader& r, LauncherMetaLibrariesItems& v) {
  return core::read_record(r, "LauncherMetaLibrariesItems", {field("name", v.name), field("url", v.url)});
}

// ---- writing -------------------------------------------------------------------

namespace {

OJson generic_list(const std::optional<std::vector<core::Json>>& list) {
  if (!list) return nullptr;
  OJson out = OJson::array();
  for (const auto& item : *list) out.push_back(OJson(item));
  return out;
}

template <class T>
OJson record_map(const std::optional<std::map<std::string, T>>& map) {
  if (!map) return nullptr;
  OJson out = OJson::object();
  for (const auto& [name, value] : *map) {
    OJson entry;
    to_json(entry, value);
    out[name] = std::move(entry);
  }
  return out;
}

template <class T>
OJson optional_record(const std::optional<T>& value) {
  if (!value) return nullptr;
  OJson out;
  to_json(out, *value);
  return out;
}

}  // namespace

void to_json(OJson& j, const Arguments& v) {
  j = OJson::object();
  j["game"] = generic_list(v.game);
  j["jvm"] = generic_list(v.jvm);
}

void to_json(OJson& j, const AssetIndex& v) {
  j = OJson::object();
  j["size"] = v.size;
  j["url"] = v.url;
  j["id"] = v.id;
  j["totalSize"] = v.totalSize;
}

void to_json(OJson& j, const Download& v) {
  j = OJson::object();
  j["sha1"] = v.sha1;
  j["size"] = v.size;
  j["url"] = v.url;
}

void to_json(OJson& j, const JavaVersion& v) {
  j = OJson::object();
  j["component"] = v.component;
  j["majorVersion"] = v.majorVersion;
}

void to_json(OJson& j, const LoggingFileDownload& v) {
  j = OJson::object();
  j["id"] = v.id;
  j["sha1"] = v.sha1;
  j["size"] = v.size;
  j["url"] = v.url;
}

void to_json(OJson& j, const Logging& v) {
  j = OJson::object();
  to_json(j["file"], v.file);
  j["argument"] = v.argument;
  j["type"] = v.type;
}

void to_json(OJson& j, const Version& v) {
  j = OJson::object();
  j["id"] = v.id;
  j["time"] = v.time;
  j["type"] = v.type;
  j["releaseTime"] = v.releaseTime;
  j["inheritsFrom"] = v.inheritsFrom;
  j["minimumLauncherVersion"] = v.minimumLauncherVersion;
  j["minecraftArguments"] = v.minecraftArguments;
  j["arguments"] = optional_record(v.arguments);
  j["mainClass"] = v.mainClass;
  j["libraries"] = generic_list(v.libraries);
  j["jar"] = v.jar;
  j["assetIndex"] = optional_record(v.assetIndex);
  j["assets"] = v.assets;
  j["downloads"] = record_map(v.downloads);
  j["client"] = v.client;
  j["server"] = v.server;
  j["logging"] = record_map(v.logging);
  j["javaVersion"] = optional_record(v.javaVersion);
  j["clientVersion"] = v.clientVersion;
}

void to_json(OJson& j, const LibraryDownloadInfo& v) {
  j = OJson::object();
  j["sha1"] = v.sha1;
  j["size"] = v.size;
  j["url"] = v.url;
  j["path"] = v.path;
}

void to_json(OJson& j, const QuiltLibrary& v) {
  j = OJson::object();
  j["name"] = v.name;
  j["url"] = v.url;
}

void to_json(OJson& j, const LauncherMetaLibrariesItems& v) {
  j = OJson::object();
  j["name"] = v.name;
  j["url"] = v.url;
}

// ---- the readers and the writer -------------------------------------------------------

std::expected<Version, VersionError> parse_version_json(std::string_view bytes) {
  auto v = core::parse_json<Version>(bytes);
  if (!v) return std::unexpected(VersionError::json(v.error().text()));
  return std::move(*v);
}

core::JsonResult<Version> parse_version_json_stream(std::istream& in) {
  // Installer entries are small; holding the text lets the one strict reader
  // serve all three sources. istream::read turns a failing stream buffer into
  // badbit instead of letting its exception through.
  std::string text;
  char buffer[16384];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    core::JsonError e{"I/O error while reading the stream", 1, 1};
    for (char c : text) {
      if (c == '\n') {
        ++e.line;
        e.column = 1;
      } else {
        ++e.column;
      }
    }
    return std::unexpected(std::move(e));
  }
  return core::parse_json<Version>(text);
}

std::expected<Version, ResponseError> read_version_json(const std::expected<std::string, std::string>& body,
                                                       long /*status*/) {
  if (!body) return std::unexpected(ResponseError{ResponseError::Kind::Transfer, body.error()});
  auto v = core::parse_json<Version>(*body);
  if (!v) return std::unexpected(ResponseError{ResponseError::Kind::Decode, v.error().text()});
  return std::move(*v);
}

std::string serialize_version_json(const Version& version) {
  OJson j;
  to_json(j, version);
  return core::dump_pretty(j);
}

}  // namespace tovel::version
