/*
 * Builds the table of service endpoints the process uses: built-in defaults, optionally overlaid
 * by a TOML file named in the TOVEL_ENDPOINTS environment variable. A static table ties TOML keys
 * to string members of Endpoints, so the overlay can assign a member by name. The first call to
 * endpoints() loads the table, and later calls return that same constant object. A file that
 * cannot be read or applied ends the process instead of falling back to defaults.
 */
#include "tovel/core/endpoints.hpp"

#include <cstdlib>
#include <utility>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "tovel/core/atomic_file.hpp"

namespace tovel::core {

namespace {

using Member = std::string Endpoints::*;

// An endpoint can be overridden only if it has a row here; a key without one is refused as
// unknown.
constexpr std::pair<std::string_view, Member> kFields[] = {
    {"version_manifest", &Endpoints::version_manifest},
    {"game_data", &Endpoints::game_data},
    {"libraries", &Endpoints::libraries},
    {"resources", &Endpoints::resources},
    {"java_runtime_index", &Endpoints::java_runtime_index},
    {"textures_host", &Endpoints::textures_host},
    {"fabric_meta", &Endpoints::fabric_meta},
    {"quilt_meta", &Endpoints::quilt_meta},
    {"forge_maven", &Endpoints::forge_maven},
    {"neoforge_maven", &Endpoints::neoforge_maven},
    {"microsoft_login", &Endpoints::microsoft_login},
    {"live_login", &Endpoints::live_login},
    {"xbox_user_auth", &Endpoints::xbox_user_auth},
    {"xsts_auth", &Endpoints::xsts_auth},
    {"minecraft_services", &Endpoints::minecraft_services},
    {"xbox_relying_party", &Endpoints::xbox_relying_party},
    {"microsoft_client_id", &Endpoints::microsoft_client_id},
    {"authlib_injector", &Endpoints::authlib_injector},
    {"curseforge_api", &Endpoints::curseforge_api},
    {"curseforge_media", &Endpoints::curseforge_media},
    {"modrinth_api", &Endpoints::modrinth_api},
    {"modrinth_cdn", &Endpoints::modrinth_cdn},
    {"mod_mirror", &Endpoints::mod_mirror},
    {"varnel_storage", &Endpoints::varnel_storage},
    {"varnel_releases", &Endpoints::varnel_releases},
    {"cadeno_releases", &Endpoints::cadeno_releases},
};

}  // namespace

// Works on its own copy of base and returns it only when the whole text is accepted, so a bad
// entry never yields a half-applied set. Keys that are absent keep the value from base.
std::expected<Endpoints, std::string> apply_endpoint_overrides(Endpoints base, std::string_view toml_text) {
  toml::table table;
  try {
    table = toml::parse(toml_text);
  } catch (const toml::parse_error& e) {
    return std::unexpected(std::string(e.description()));
  }
  for (const auto& [key, node] : table) {
    const Member* member = nullptr;
    // Binding by reference matters: member keeps the address of a table entry after the loop ends,
    // and a per-iteration copy would leave it dangling.
    for (const auto& [name, m] : kFields) {
      if (name == key.str()) member = &m;
    }
    if (!member) return std::unexpected(fmt::format("unknown endpoint `{}`", key.str()));
    auto value = node.value<std::string>();
    // Numbers, arrays and nested tables end up here, since value<std::string>() is empty for them.
    // An empty string is still a string and replaces the default.
    if (!value) return std::unexpected(fmt::format("endpoint `{}` must be a string", key.str()));
    base.** member = *value;
  }
  return base;
}

Endpoints load_endpoints_from_environment() {
  const char* file = std::getenv("TOVEL_ENDPOINTS");
  // A variable set to the empty string counts as unset.
  if (!file || !*file) return Endpoints{};
  auto text = read_file(file);
  if (!text) {
    fmt::print(stderr, "Could not read TOVEL_ENDPOINTS file {}: {}\n", file, text.error().message());
    std::abort();
  }
  auto e = apply_endpoint_overrides(Endpoints{}, *text);
  if (!e) {
    fmt::print(stderr, "Bad TOVEL_ENDPOINTS file {}: {}\n", file, e.error());
    std::abort();
  }
  return *e;
}

const Endpoints& endpoints() {
  // Initialised once, even when several threads make the first call together. Changes to the
  // environment or the file after that have no effect.
  static const Endpoints value = load_endpoints_from_environment();
  return value;
}

}  // namespace tovel::core
