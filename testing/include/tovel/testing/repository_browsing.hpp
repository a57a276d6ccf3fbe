#pragma once
// What the repository fakes answer to a player browsing them: searches, projects, team members, descriptions
// and translations of a made-up catalogue on Modrinth and CurseForge, the pictures of both content hosts, and
// a log of what the launcher asked (for tests that check the parameters of a search).
//
// The catalogue: 45 projects on each repository, so a search without text has three pages. Searching for
// "nothing" finds nothing. Two Modrinth projects and two CurseForge mods carry hostile descriptions:
//   Modrinth "hostile-notes" and CurseForge 9001: a picture with an error handler, a frame, a script link;
//   Modrinth "script-sampler" and CurseForge 9002: a script tag.

#include <string>

#include "tovel/testing/fake_repositories.hpp"
#include "tovel/testing/fake_service.hpp"

namespace tovel::testing {

class RepositoryBrowsing {
 public:
  // Adds the routes to `repositories`, which must outlive this. `icon_png` is the picture every icon shows.
  RepositoryBrowsing(FakeModRepositories& repositories, std::string icon_png);

  // Serves every path as the icon picture: both the Modrinth and the CurseForge content host.
  FakeService cdn;
  // GET /requests: {"mirror": [...], "modrinth": [...]} with {method, path, query, body} of every request
  // the repositories received so far, oldest first.
  FakeService log;
};

}  // namespace tovel::testing
