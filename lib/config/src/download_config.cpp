/*
 * Connects the download settings and their mirror part to JSON through the shared field-list
 * helpers, and turns the settings into the options of the download engine.
 */
#include "tovel/config/download_config.hpp"

#include "config_fields.hpp"
#include "tovel/download/engine.hpp"

namespace tovel::config {

core::JsonResult<void> read_value(core::JsonReader& r, MirrorConfig& out) {
  return core::read_record_fields(r, out);
}

core::JsonResult<void> read_value(core::JsonReader& r, DownloadConfig& out) {
  return core::read_record_fields(r, out);
}

void to_json(core::OJson& j, const MirrorConfig& v) { core::write_record_fields(j, v); }

void to_json(core::OJson& j, const DownloadConfig& v) { core::write_record_fields(j, v); }

download::DownloadOptions download_options(const DownloadConfig& settings) {
  // These values are matched by position, so their order must follow the one DownloadOptions
  // declares.
  return {settings.max_connections, settings.max_download_speed, settings.mirror.libraries, settings.mirror.assets};
}

}  // namespace tovel::config
