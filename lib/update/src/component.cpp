/*
 * Supplies the compiled-in service address and public key, with one stable-channel endpoint whose
 * placeholders Updater fills.
 */
#include "tovel/update/component.hpp"

namespace tovel::update {

std::string built_in_base() { return TOVEL_UPDATE_SERVICE; }

UpdaterConfig built_in_config() {
  return UpdaterConfig{TOVEL_UPDATE_PUBKEY, {built_in_base() + "/v1/stable/{{target}}/{{arch}}/{{current_version}}"}};
}

}  // namespace tovel::update
