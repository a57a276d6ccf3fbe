#include "tovel/core/error.hpp"
#include "tovel/version/version.hpp"

#include "version_fields.hpp"

namespace tovel::version {

using core::Field;
using core::JsonReader;
using core::JsonResult;
using core::OJson;

// ---- reading and writing -------------------------------------------------------

TOVEL_RECORD_JSON(Arguments)
TOVEL_RECORD_JSON(Download)
TOVEL_RECORD_JSON(JavaVersion)
TOVEL_RECORD_JSON(LoggingFileDownload)
TOVEL_RECORD_JSON(Logging)
TOVEL_RECORD_JSON(Version)
TOVEL_RECORD_JSON(LibraryDownloadInfo)
TOVEL_RECORD_JSON(QuiltLibrary)
TOVEL_RECORD_JSON(LauncherMetaLibrariesItems)

JsonResult<void> read_value(JsonReader& r, AssetIndex& v) {
  auto fields = core::record_fields(v);
  auto kind = r.peek();
  TOVEL_TRY(kind);
  if (*kind == core::JsonKind::Object) {
    // The digest is taken when it is a string and otherwise passed over, as the
    // unknown key it is for the stored form.
    fields.push_back(Field{"sha1", false, [&v](JsonReader& reader) -> JsonResult<void> {
                             auto k = reader.peek();
                             TOVEL_TRY(k);
                             if (*k != core::JsonKind::String) return reader.skip_value();
                             auto text = reader.read_string();
                             TOVEL_TRY(text);
                             v.sha1 = std::move(*text);
                             return {};
                           }});
  }
  return core::read_record(r, "AssetIndex", std::span<Field>(fields));
}

// Generic values (argument items, library entries) are written with sorted keys, as they are held.
TOVEL_RECORD_JSON_WRITER(AssetIndex)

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
