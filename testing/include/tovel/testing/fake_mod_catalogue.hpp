#pragma once
// Mods the loopback repositories know: answers to the lookups by file content
// (Modrinth's versions by SHA-512, its projects and team members; CurseForge's
// fingerprint matches and mods), shaped like the services' published API.
// Digests and fingerprints nobody added are unknown, as on the real services.

#include <cstdint>
#include <string>
#include <vector>

#include "tovel/testing/fake_repositories.hpp"

namespace tovel::testing {

struct ModrinthMod {
  std::string sha512;
  std::string project_id;
  std::string version_id;
  std::string title;
  std::string icon_url;
  std::string version_number;
  std::vector<std::string> loaders;
  std::vector<std::string> authors;  // the team's user names
};

struct CurseforgeMod {
  std::uint32_t fingerprint = 0;
  std::int64_t mod_id = 0;
  std::int64_t file_id = 0;
  std::string name;
  std::string logo_url;
  std::string display_name;
  std::vector<std::string> authors;
};

// Routes the lookups' paths of `repositories` to answers from these lists.
void serve_mod_catalogue(FakeModRepositories& repositories, std::vector<ModrinthMod> modrinth,
                         std::vector<CurseforgeMod> curseforge);

}  // namespace tovel::testing
