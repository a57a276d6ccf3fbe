/*
 * Supplies the configuration's defaults, the names of its enumerations and its JSON form. The
 * record readers and writers come from one macro per type, while the enumerations go through the
 * name functions here, which the TOML code uses as well.
 */
#include "tovel/config/config.hpp"
#include "tovel/core/error.hpp"

#include <array>
#include <utility>

#include "tovel/config/config_fields.hpp"

namespace tovel::config {

using core::JsonReader;
using core::JsonResult;
using core::OJson;

namespace {

// Reading order matters: the older names come first, as they always have.
constexpr std::array<std::pair<std::string_view, UpdateChannel>, 6> kChannelNames{{
    {"Weekly", UpdateChannel::Nightly},
    {"nightly", UpdateChannel::Nightly},
    {"Release", UpdateChannel::Stable},
    {"stable", UpdateChannel::Stable},
    {"Snapshot", UpdateChannel::Beta},
    {"beta", UpdateChannel::Beta},
}};

}  // namespace

std::string_view gc_type_name(GcType gc) { return core::enum_name(gc); }

std::optional<GcType> parse_gc_type(std::string_view text) { return core::parse_enum<GcType>(text); }

std::string_view update_channel_name(UpdateChannel channel) { return core::enum_name(channel); }

// Matching is exact and case-sensitive: "Weekly" gives Nightly, but "Nightly" matches no row and
// gives nullopt. Several names share a channel, so a name read need not be the one written back.
std::optional<UpdateChannel> parse_update_channel(std::string_view text) {
  for (const auto& [name, channel] : kChannelNames) {
    if (name == text) return channel;
  }
  return std::nullopt;
}

// The defaults are the members' own initialisers, so changing one there also changes what a
// missing key in config.toml falls back to.
Config default_config() { return Config{}; }
AppearanceConfig default_appearance_config() { return AppearanceConfig{}; }
LaunchConfig default_launch_config() { return LaunchConfig{}; }

// ---- readers and writers ------------------------------------------------------------

TOVEL_RECORD_JSON(AppearanceConfig)
TOVEL_RECORD_JSON(AccessibilityConfig)
TOVEL_RECORD_JSON(Server)
TOVEL_RECORD_JSON(LaunchConfig)
TOVEL_RECORD_JSON(MusicConfig)
TOVEL_RECORD_JSON(Config)

JsonResult<void> read_value(JsonReader& r, GcType& v) { return core::read_enum(r, v); }

JsonResult<void> read_value(JsonReader& r, UpdateChannel& v) {
  // This text repeats the names in kChannelNames and appears again in the TOML reader; a name
  // added to the table has to be added to both messages.
  return core::read_enum(r, v, "expected one of `Weekly`, `nightly`, `Release`, `stable`, `Snapshot`, `beta`",
                         parse_update_channel);
}

void to_json(OJson& j, GcType v) { j = gc_type_name(v); }
void to_json(OJson& j, UpdateChannel v) { j = update_channel_name(v); }

OJson serialize_config_json(const Config& config) { return config; }

JsonResult<Config> deserialize_config_json(std::string_view text) { return core::parse_json<Config>(text); }

OJson serialize_server(const std::optional<Server>& server) {
  // An absent server becomes an explicit JSON null, unlike in TOML, which has no null and leaves
  // the key out.
  if (!server) return nullptr;
  return *server;
}

OJson serialize_gc_type(GcType gc) { return gc; }

}  // namespace tovel::config
