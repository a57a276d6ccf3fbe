#include "tovel/config/download_config.hpp"

#include "tovel/config/config_fields.hpp"
#include "tovel/download/engine.hpp"

namespace tovel::config {

TOVEL_RECORD_JSON(MirrorConfig)

TOVEL_RECORD_JSON(DownloadConfig)

download::DownloadOptions download_options(const DownloadConfig& settings) {
  return {settings.max_connections, settings.max_download_speed, settings.mirror.libraries, settings.mirror.assets};
}

}  // namespace tovel::config
