#include "tovel/config/download_config.hpp"

#include "defaulted_record.hpp"

namespace tovel::config {

using core::field_or_default;

core::JsonResult<void> read_value(core::JsonReader& r, MirrorConfig& out) {
  return detail::read_defaulted_record(
      r, "MirrorConfig", {field_or_default("libraries", out.libraries), field_or_default("assets", out.assets)});
}

core::JsonResult<void> read_value(core::JsonReader& r, DownloadConfig& out) {
  return detail::read_defaulted_record(r, "DownloadConfig",
                                       {field_or_default("max_connections", out.max_connections),
                                        field_or_default("max_download_speed", out.max_download_speed),
                                        field_or_default("mirror", out.mirror),
                                        field_or_default("use_system_proxy", out.use_system_proxy)});
}

void to_json(core::OJson& j, const MirrorConfig& v) {
  j = core::OJson::object();
  j["libraries"] = v.libraries;
  j["assets"] = v.assets;
}

void to_json(core::OJson& j, const DownloadConfig& v) {
  j = core::OJson::object();
  j["max_connections"] = v.max_connections;
  j["max_download_speed"] = v.max_download_speed;
  j["mirror"] = v.mirror;
  j["use_system_proxy"] = v.use_system_proxy;
}

}  // namespace tovel::config
