/*
 * Wires up three fake services: `official` demands the key on its routes and its fallback, while
 * the other two fallbacks answer 404 without looking at a key.
 */
#include "tovel/testing/fake_repositories.hpp"

namespace tovel::testing {

namespace {

bool has_key(const RecordedRequest& r, const std::string& key) {
  // FakeService lower-cases header names as it records them, so this spelling matches whatever
  // case the client used.
  auto it = r.headers.find("x-api-key");
  return it != r.headers.end() && it->second == key;
}

// The official API's answer to a request without a valid key.
Reply forbidden() { return Reply{403, R"({"error":"Forbidden"})"}; }

}  // namespace

FakeModRepositories::FakeModRepositories() {
  const std::string key = api_key;
  official.fallback([key](const RecordedRequest& r) {
    // The key is checked first, so an unknown path without it gives 403 and 404 is seen only with
    // the key.
    return has_key(r, key) ? Reply{404, R"({"error":"Not Found"})"} : forbidden();
  });
  mirror.fallback([](const RecordedRequest&) { return Reply{404, R"({"error":"not found"})"}; });
  modrinth.fallback([](const RecordedRequest&) {
    return Reply{404, R"({"error":"not_found","description":"the requested route does not exist"})"};
  });
}

void FakeModRepositories::official_on(const std::string& method, const std::string& path, Reply reply) {
  const std::string key = api_key;
  official.on(method, path, [key, reply](const RecordedRequest& r) { return has_key(r, key) ? reply : forbidden(); });
}

std::string FakeModRepositories::endpoints_toml() const {
  return "mod_mirror = \"" + mirror.base_url() + "\"\ncurseforge_api = \"" + official.base_url() +
         "\"\nmodrinth_api = \"" + modrinth.base_url() + "\"\n";
}

}  // namespace tovel::testing
