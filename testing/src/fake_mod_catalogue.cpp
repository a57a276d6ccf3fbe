/*
 * Answers Modrinth and CurseForge lookups from two in-memory lists of mods by registering routes
 * on the fake repositories it is given. Searches by hash or fingerprint are worked out per request
 * from the JSON body, while team members and single CurseForge mods are fixed replies built once
 * at registration. The lists sit in shared const vectors that the handlers capture, so they live
 * on after the call returns.
 */
#include "tovel/testing/fake_mod_catalogue.hpp"

#include <memory>

#include "tovel/core/json.hpp"

namespace tovel::testing {

namespace {

using core::Json;

Reply json_reply(const Json& body) { return Reply{200, body.dump()}; }

Reply bad_request() { return Reply{400, R"({"error":"invalid_input"})"}; }

}  // namespace

void serve_mod_catalogue(FakeModRepositories& f, std::vector<ModrinthMod> modrinth_mods,
                         std::vector<CurseforgeMod> curseforge_mods) {
  auto mr = std::make_shared<const std::vector<ModrinthMod>>(std::move(modrinth_mods));
  auto cf = std::make_shared<const std::vector<CurseforgeMod>>(std::move(curseforge_mods));

  f.mirror.on("POST", "/modrinth/v2/version_files", [mr](const RecordedRequest& r) {
    // With exceptions switched off, malformed JSON comes back as a discarded value. That is not an
    // object, so the check below turns it into a 400 as well.
    Json body = Json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("hashes") || !body["hashes"].is_array()) return bad_request();
    Json versions = Json::object();
    for (const auto& hash : body["hashes"]) {
      for (const auto& m : *mr) {
        // An unknown hash adds no key, so a request with only unknown hashes gets an empty object
        // and status 200. A hash sent twice just writes the same key again.
        if (hash != m.sha512) continue;
        versions[m.sha512] = {
            {"id", m.version_id},
            {"project_id", m.project_id},
            {"version_number", m.version_number},
            {"loaders", m.loaders},
            {"game_versions", {"1.20.1"}},
            {"files",
             Json::array({{{"url", "https://cdn.modrinth.com/" + m.version_id + ".jar"}, {"primary", true}}})}};
      }
    }
    return json_reply(versions);
  });
  // The request is ignored: the whole list comes back whichever projects the query asks for.
  f.mirror.on("GET", "/modrinth/v2/projects", [mr](const RecordedRequest&) {
    Json projects = Json::array();
    for (const auto& m : *mr)
      projects.push_back({{"id", m.project_id},
                          {"title", m.title},
                          {"description", m.title + " for the game"},
                          {"icon_url", m.icon_url},
                          {"team", "team-" + m.project_id}});
    return json_reply(projects);
  });
  for (const auto& m : *mr) {
    Json members = Json::array();
    for (const auto& name : m.authors) members.push_back({{"role", "Owner"}, {"user", {{"username", name}}}});
    // The path has to agree with the "team" value in the project reply above: project "abc" is in
    // "team-abc", so its members are at /v2/team/team-abc/members. This one goes to the modrinth
    // service, not the mirror.
    f.modrinth.on("GET", "/v2/team/team-" + m.project_id + "/members", json_reply(members));
  }

  f.mirror.on("POST", "/curseforge/v1/fingerprints/432", [cf](const RecordedRequest& r) {
    Json body = Json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("fingerprints") || !body["fingerprints"].is_array()) return bad_request();
    Json matches = Json::array();
    for (const auto& fp : body["fingerprints"]) {
      for (const auto& m : *cf) {
        // The matches form an array, so unlike the hash lookup a fingerprint sent twice is listed
        // twice.
        if (fp != m.fingerprint) continue;
        matches.push_back({{"id", m.mod_id},
                           {"file",
                            {{"id", m.file_id},
                             {"modId", m.mod_id},
                             {"displayName", m.display_name},
                             {"downloadUrl", "https://edge.forgecdn.net/files/" + std::to_string(m.file_id)},
                             {"gameVersions", {"1.20.1", "Forge"}},
                             {"fileFingerprint", m.fingerprint}}}});
      }
    }
    return json_reply({{"data", {{"isCacheBuilt", true}, {"exactMatches", matches}}}});
  });
  for (const auto& m : *cf) {
    Json authors = Json::array();
    for (const auto& name : m.authors) authors.push_back({{"name", name}});
    f.mirror.on("GET", "/curseforge/v1/mods/" + std::to_string(m.mod_id),
                json_reply({{"data",
                             {{"id", m.mod_id},
                              {"name", m.name},
                              {"summary", m.name + " summary"},
                              {"logo", {{"url", m.logo_url}}},
                              {"authors", authors}}}}));
  }
}

}  // namespace tovel::testing
