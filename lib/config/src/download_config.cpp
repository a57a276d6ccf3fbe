#include "tovel/config/download_config.hpp"

#include "defaulted_record.hpp"

namespace tovel::config {

core::JsonResult<void> read_value(core::JsonReader& r, MirrorConfig& out) {
  return detail::read_config_record(r, out);
}

core::JsonResult<void> read_value(core::JsonReader& r, DownloadConfig& out) {
  return detail::read_config_record(r, out);
}

void to_json(core::OJson& j, const MirrorConfig& v) { detail::write_config_record(j, v); }

void to_json(core::OJson& j, const DownloadConfig& v) { detail::write_config_record(j, v); }

}  // namespace tovel::config
