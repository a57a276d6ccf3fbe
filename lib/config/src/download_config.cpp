#include "tovel/config/download_config.hpp"

#include "tovel/config/config_fields.hpp"

namespace tovel::config {

TOVEL_RECORD_JSON(MirrorConfig)

TOVEL_RECORD_JSON(DownloadConfig)



}  // namespace tovel::config
