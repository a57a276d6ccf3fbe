#pragma once
// Every outside host the launcher talks to, with its real default. A TOML file
// named by the environment variable TOVEL_ENDPOINTS may override any field by
// its key (tests point them at loopback fakes; private mirrors use it too).
// Add a host: one field here and one row in the table of endpoints.cpp.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovel::core {

struct Endpoints {
  // The game vendor.
  std::string version_manifest = "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";
  std::string game_data = "https://piston-data.mojang.com";  // client jars by digest
  std::string libraries = "https://libraries.minecraft.net";
  std::string resources = "https://resources.download.minecraft.net";
  std::string java_runtime_index =
      "https://piston-meta.mojang.com/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";
  std::string textures_host = "textures.minecraft.net";
  // Mod loaders.
  std::string fabric_meta = "https://meta.fabricmc.net";
  std::string quilt_meta = "https://meta.quiltmc.org";
  std::string forge_maven = "https://maven.minecraftforge.net";
  std::string neoforge_maven = "https://maven.neoforged.net/releases";
  // Sign-in.
  std::string microsoft_login = "https://login.microsoftonline.com";
  std::string live_login = "https://login.live.com";
  std::string xbox_user_auth = "https://user.auth.xboxlive.com";
  std::string xsts_auth = "https://xsts.auth.xboxlive.com";
  std::string minecraft_services = "https://api.minecraftservices.com";
  // The relying party named in the Xbox user-authentication request.
  std::string xbox_relying_party = "http://auth.xboxlive.com";
  // This launcher's application id at the Microsoft identity platform. It has
  // no built-in value: whoever ships a build registers one and sets it here.
  std::string microsoft_client_id;
  std::string authlib_injector = "https://authlib-injector.yushi.moe";
  // Mod repositories.
  std::string curseforge_api = "https://api.curseforge.com";
  std::string curseforge_media = "https://media.forgecdn.net";
  std::string modrinth_api = "https://api.modrinth.com";
  std::string modrinth_cdn = "https://cdn.modrinth.com";
  // The mod mirror: its CurseForge API under /curseforge, Modrinth under /modrinth, translations under /translate.
  std::string mod_mirror = "https://mod.mcimirror.top";
  // Sources of the run-time libraries: the rooms library's object storage and
  // the release pages of the two libraries' code-hosting projects.
  std::string varnel_storage = "https://objects.morvane.app/tovel-varnel";
  std::string varnel_releases = "https://github.com/morvane/tovel-varnel";
  std::string cadeno_releases = "https://github.com/morvane/cadeno";
};

// Applies the keys of a TOML text to `base`; an unknown key or a non-string value fails.
std::expected<Endpoints, std::string> apply_endpoint_overrides(Endpoints base, std::string_view toml_text);

// Defaults plus the file named by TOVEL_ENDPOINTS; a file that cannot be read
// or applied is a fatal start-up error (a test must never reach real hosts by mistake).
Endpoints load_endpoints_from_environment();

// The process-wide record, loaded on first use.
const Endpoints& endpoints();

}  // namespace tovel::core
