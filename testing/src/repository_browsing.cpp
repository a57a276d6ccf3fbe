/*
 * Answers the search, project, description, team and translation requests of a mod browser from
 * one fixed catalogue built in memory. The constructor installs handlers on the fakes it is given;
 * they read the query or path, pick projects and build JSON in the shape of Modrinth or
 * CurseForge. Icon links in those answers lead to cdn, which serves one picture. The mirror takes
 * most routes, while team members are answered by the modrinth fake. The log service reports the
 * requests both fakes have recorded, so a test can see what was asked.
 */
#include "tovel/testing/repository_browsing.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tovel/core/json.hpp"

namespace tovel::testing {

namespace {

using core::Json;

// Nine adjectives and five nouns share no factor, so the first 45 pairings are all different; a
// larger count would repeat titles and slugs, and a lookup by slug would find only the first.
constexpr int kCount = 45;
constexpr std::array kAdjectives = {"Glowing", "Quiet",  "Tiny",  "Rusty", "Mossy",
                                    "Copper",  "Hidden", "Swift", "Frosty"};
constexpr std::array kNouns = {"Lanterns", "Storage", "Bridges", "Gardens", "Minecarts"};
// kLoaders and kLoaderTypes are read with the same index, so their order must match.
constexpr std::array kLoaders = {"fabric", "forge", "quilt", "neoforge"};
// CurseForge's numbers of the same loaders.
constexpr std::array kLoaderTypes = {4, 1, 5, 6};

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The pairs of a form-encoded query.
std::map<std::string, std::string> query_of(std::string_view raw) {
  // Runs on names and values after the split at '&' and '=', so an encoded separator stays part of
  // its text: "a%26b=1" gives the name "a&b". A '%' without two hex digits after it is kept as it
  // is.
  auto decode = [](std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        out.push_back(' ');
      } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
        out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
      } else {
        out.push_back(s[i]);
      }
    }
    return out;
  };
  std::map<std::string, std::string> out;
  while (!raw.empty()) {
    auto amp = raw.find('&');
    auto pair = raw.substr(0, amp);
    auto eq = pair.find('=');
    // A name without '=' gets an empty value, and a repeated name keeps its last value.
    out[decode(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1));
    raw = amp == std::string_view::npos ? std::string_view{} : raw.substr(amp + 1);
  }
  return out;
}

// Falls back when the key is missing, or when its value does not start with a number or is too
// large. Digits followed by other text still count: "10abc" gives 10.
std::uint64_t number(const std::map<std::string, std::string>& q, const std::string& key, std::uint64_t fallback) {
  auto it = q.find(key);
  if (it == q.end()) return fallback;
  try {
    return std::stoull(it->second);
  } catch (...) {
    return fallback;
  }
}

Reply json_reply(const Json& body) { return Reply{200, body.dump()}; }
Reply not_found() { return Reply{404, R"({"error":"not_found","description":"the requested project was not found"})"}; }

struct Project {
  int n;  // 1-based
  std::string title;
  std::string slug;
  std::string loader;
  int loader_type;
};

std::vector<Project> catalogue() {
  std::vector<Project> out;
  for (int i = 0; i < kCount; ++i) {
    // For i = 10 this picks adjective 1 and noun 0, "Quiet Lanterns", with slug "quiet-lanterns"
    // and loader 2, "quilt".
    std::string title = fmt::format("{} {}", kAdjectives[i % kAdjectives.size()], kNouns[i % kNouns.size()]);
    std::string slug = lower(title);
    std::ranges::replace(slug, ' ', '-');
    out.push_back({i + 1, title, slug, kLoaders[i % kLoaders.size()], kLoaderTypes[i % kLoaderTypes.size()]});
  }
  // Two projects whose descriptions are hostile, found by their names.
  out.push_back({kCount + 1, "Hostile Notes", "hostile-notes", "fabric", 4});
  out.push_back({kCount + 2, "Script Sampler", "script-sampler", "fabric", 4});
  return out;
}

// The pointers lead into all, which must outlive the result. An empty text lists the ordinary
// projects and leaves out the hostile ones even when with_hostile is set; those turn up only when
// the text is part of their title, in any letter case.
std::vector<const Project*> matching(const std::vector<Project>& all, const std::string& text, bool with_hostile) {
  std::vector<const Project*> out;
  auto needle = lower(text);
  for (const auto& p : all) {
    bool hostile = p.n > kCount;
    if (hostile && !with_hostile) continue;
    if (needle.empty() ? !hostile : lower(p.title).find(needle) != std::string::npos) out.push_back(&p);
  }
  return out;
}

// Each script here writes its own word into dataset.pwned on the body, so a page that ran one
// shows which one it was.
constexpr const char* kHostileHtml =
    R"(<p>Notes with teeth.</p><img src=x onerror="document.body.dataset.pwned='img'" alt="a trap">)"
    R"(<iframe src="https://frames.example.test/"></iframe>)"
    R"(<p><a href="javascript:document.body.dataset.pwned='link'">press here</a></p>)"
    R"(<p onclick="document.body.dataset.pwned='click'">Clickable words.</p>)";
// The spaces in the opening tag keep a plain search for "<script" from matching it, even one that
// ignores case.
constexpr const char* kScriptHtml = R"(<p>Looks harmless.</p><  SCRIPT>document.body.dataset.pwned='script'</script>)";

std::string markdown_body(const Project& p) {
  if (p.slug == "hostile-notes") return kHostileHtml;
  if (p.slug == "script-sampler") return kScriptHtml;
  return fmt::format(
      "# {0}\n\n{0} adds **{1}** to the game, built for _{2}_.\n\n## Features\n\n- Works with `{2}`\n- Light on "
      "memory\n"
      "- See [the wiki](https://wiki.example.test/{3})\n\n![A sketch of the "
      "idea](https://pictures.example.test/{3}.png)\n",
      p.title, lower(p.title), p.loader, p.slug);
}

std::string modrinth_id(const Project& p) { return fmt::format("mr{:04}", p.n); }
// Project 7 becomes 1007, while the hostile ones, 46 and 47, become 9001 and 9002.
std::int64_t curseforge_id(const Project& p) { return p.n > kCount ? 9000 + (p.n - kCount) : 1000 + p.n; }

// cdn is the base address the icon link is built on, and type is only echoed. Counts grow with n,
// so projects can be told apart by them: project 7 has 8400 downloads and 210 follows.
Json modrinth_hit(const Project& p, const std::string& cdn, const std::string& type) {
  return {{"project_id", modrinth_id(p)},
          {"project_type", type},
          {"slug", p.slug},
          {"author", fmt::format("maker{}", p.n)},
          {"title", p.title},
          {"description", fmt::format("{} for every world.", p.title)},
          {"categories", {p.loader, "technology"}},
          {"display_categories", {p.loader, "technology"}},
          {"versions", {"1.20.1", "1.20.4"}},
          {"downloads", 1200 * p.n},
          {"follows", 30 * p.n},
          {"icon_url", fmt::format("{}/data/{}/icon.png", cdn, modrinth_id(p))}};
}

Json curseforge_mod(const Project& p, const std::string& cdn, int class_id) {
  return {{"id", curseforge_id(p)},
          {"gameId", 432},
          {"name", p.title},
          {"slug", p.slug},
          {"classId", class_id},
          {"summary", fmt::format("{} for every world.", p.title)},
          {"logo",
           {{"thumbnailUrl", fmt::format("{}/avatars/{}.png", cdn, p.n)},
            {"url", fmt::format("{}/avatars/{}.png", cdn, p.n)}}},
          {"authors", Json::array({{{"name", fmt::format("Crafter{}", p.n)}}, {{"name", "Helper"}}})},
          {"links",
           {{"websiteUrl", "https://www.curseforge.com/minecraft/mc-mods/" + p.slug},
            {"sourceUrl", fmt::format("https://github.com/crafters/{}", p.slug)}}},
          {"downloadCount", 5000 * p.n},
          // Every third mod has no thumbs up at all.
          {"thumbsUpCount", p.n % 3 == 0 ? 0 : 7 * p.n},
          {"latestFilesIndexes", Json::array({{{"gameVersion", "1.20.1"}, {"modLoader", p.loader_type}}})}};
}

const Project* modrinth_project(const std::vector<Project>& all, std::string_view id_or_slug) {
  for (const auto& p : all)
    if (modrinth_id(p) == id_or_slug || p.slug == id_or_slug) return &p;
  return nullptr;
}

// Ids are compared as text, so a path segment that is not a number simply finds nothing.
const Project* curseforge_project(const std::vector<Project>& all, std::string_view id) {
  for (const auto& p : all)
    if (std::to_string(curseforge_id(p)) == id) return &p;
  return nullptr;
}

Json logged(const std::vector<RecordedRequest>& requests) {
  Json out = Json::array();
  for (const auto& r : requests)
    out.push_back({{"method", r.method}, {"path", r.path}, {"query", r.query}, {"body", r.body}});
  return out;
}

}  // namespace

RepositoryBrowsing::RepositoryBrowsing(FakeModRepositories& f, std::string icon_png) {
  // The handlers outlive this constructor, so those that need the catalogue hold a share of it,
  // along with their own copy of the cdn address.
  auto all = std::make_shared<const std::vector<Project>>(catalogue());
  const std::string cdn_base = cdn.base_url();

  Reply picture{200, std::move(icon_png)};
  picture.content_type = "image/png";
  // Looks at no path, so the differing icon and avatar links all give the same picture.
  cdn.fallback([picture](const RecordedRequest&) { return picture; });

  f.mirror.on("GET", "/modrinth/v2/search", [all, cdn_base](const RecordedRequest& r) {
    auto q = query_of(r.query);
    std::string type = "mod";
    // A missing or malformed value parses to a discarded one instead of throwing, and leaves type
    // as "mod".
    Json facets = Json::parse(q["facets"], nullptr, false);
    if (facets.is_array() && !facets.empty() && facets[0].is_array() && !facets[0].empty() &&
        facets[0][0].is_string()) {
      auto first = facets[0][0].get<std::string>();
      // 13 is the length of "project_type:", so [["project_type:modpack"]] gives "modpack". The
      // type only labels the hits; no facet filters them.
      if (first.starts_with("project_type:")) type = first.substr(13);
    }
    auto found = matching(*all, q["query"], true);
    auto offset = number(q, "offset", 0), limit = number(q, "limit", 10);
    Json hits = Json::array();
    // With 45 matches, offset 40 and limit 10 give the last five hits, and total_hits is still 45;
    // an offset past the end gives none.
    for (auto i = offset; i < found.size() && i < offset + limit; ++i)
      hits.push_back(modrinth_hit(*found[i], cdn_base, type));
    return json_reply({{"hits", hits}, {"offset", offset}, {"limit", limit}, {"total_hits", found.size()}});
  });
  f.mirror.on("GET", "/curseforge/v1/mods/search", [all, cdn_base](const RecordedRequest& r) {
    auto q = query_of(r.query);
    auto found = matching(*all, q["searchFilter"], true);
    auto index = number(q, "index", 0), size = number(q, "pageSize", 50);
    int class_id = static_cast<int>(number(q, "classId", 6));
    Json data = Json::array();
    for (auto i = index; i < found.size() && i < index + size; ++i)
      data.push_back(curseforge_mod(*found[i], cdn_base, class_id));
    // resultCount is the length of this page, and totalCount that of the whole match list.
    return json_reply(
        {{"data", data},
         {"pagination",
          {{"index", index}, {"pageSize", size}, {"resultCount", data.size()}, {"totalCount", found.size()}}}});
  });
  // Projects, descriptions: paths with an id in them.
  f.mirror.fallback([all, cdn_base](const RecordedRequest& r) {
    constexpr std::string_view kProject = "/modrinth/v2/project/";
    constexpr std::string_view kMod = "/curseforge/v1/mods/";
    std::string_view path = r.path;
    if (r.method == "GET" && path.starts_with(kProject)) {
      // All that follows the prefix must be an id or slug, so a deeper path such as
      // "mr0001/version" gets a 404.
      const Project* p = modrinth_project(*all, path.substr(kProject.size()));
      if (!p) return not_found();
      // Taking the shared fields from the search hit keeps both answers in step; follows is
      // renamed to followers.
      auto hit = modrinth_hit(*p, cdn_base, "mod");
      return json_reply({{"id", modrinth_id(*p)},
                         {"slug", p->slug},
                         {"project_type", "mod"},
                         {"title", p->title},
                         {"description", hit["description"]},
                         {"body", markdown_body(*p)},
                         {"team", "team-" + modrinth_id(*p)},
                         {"icon_url", hit["icon_url"]},
                         {"source_url", fmt::format("https://github.com/makers/{}.git", p->slug)},
                         {"downloads", hit["downloads"]},
                         {"followers", hit["follows"]},
                         {"loaders", {p->loader}},
                         {"game_versions", {"1.20.1", "1.20.4"}},
                         {"categories", {"technology"}}});
    }
    if (r.method == "GET" && path.starts_with(kMod)) {
      auto rest = path.substr(kMod.size());
      // Cutting the suffix first leaves a bare id: "1007/description" looks up "1007".
      bool description = rest.ends_with("/description");
      if (description) rest.remove_suffix(std::string_view("/description").size());
      const Project* p = curseforge_project(*all, rest);
      if (!p) return Reply{404, R"({"error":"not found"})"};
      if (!description) return json_reply({{"data", curseforge_mod(*p, cdn_base, 6)}});
      if (p->slug == "hostile-notes") return json_reply({{"data", kHostileHtml}});
      if (p->slug == "script-sampler") return json_reply({{"data", kScriptHtml}});
      return json_reply(
          {{"data", fmt::format("<h2>{0}</h2><p>{0} brings <strong>{1}</strong> to your world.</p>"
                                "<ul><li>Made for {2}</li><li>Read <a href=\"https://wiki.example.test/{3}\">"
                                "the guide</a></li></ul>",
                                p->title, lower(p->title), p->loader, p->slug)}});
    }
    return Reply{404, R"({"error":"not found"})"};
  });
  f.modrinth.fallback([](const RecordedRequest& r) {
    constexpr std::string_view kTeam = "/v2/team/team-";
    std::string_view path = r.path;
    if (r.method != "GET" || !path.starts_with(kTeam) || !path.ends_with("/members")) {
      return Reply{404, R"({"error":"not_found","description":"the requested route does not exist"})"};
    }
    // Leaves what stands between prefix and suffix: "/v2/team/team-mr0007/members" gives "mr0007".
    // It is not looked up in the catalogue, so an unknown team gets its two members as well.
    auto project =
        std::string(path.substr(kTeam.size(), path.size() - kTeam.size() - std::string_view("/members").size()));
    Json members = Json::array();
    members.push_back({{"team_id", "team-" + project},
                       {"role", "Owner"},
                       {"user", {{"username", "maker-" + project}, {"avatar_url", nullptr}}}});
    members.push_back({{"team_id", "team-" + project},
                       {"role", "Artist"},
                       {"user", {{"username", "painter"}, {"avatar_url", nullptr}}}});
    return json_reply(members);
  });

  // Translations into Chinese of every project asked for.
  f.mirror.on("POST", "/translate/modrinth", [](const RecordedRequest& r) {
    Json body = Json::parse(r.body, nullptr, false);
    Json out = Json::array();
    // A missing project_ids reads as null, so that request, like a body that is not an object,
    // gets an empty list.
    if (body.is_object() && body["project_ids"].is_array())
      for (const auto& id : body["project_ids"])
        out.push_back({{"project_id", id}, {"translated", "适用于所有世界的模组。"}});
    return json_reply(out);
  });
  f.mirror.on("POST", "/translate/curseforge", [](const RecordedRequest& r) {
    Json body = Json::parse(r.body, nullptr, false);
    Json out = Json::array();
    if (body.is_object() && body["modids"].is_array())
      for (const auto& id : body["modids"]) out.push_back({{"modid", id}, {"translated", "适用于所有世界的模组。"}});
    return json_reply(out);
  });

  // f is held by reference, so it must outlive log. Requests to cdn and to log itself are not
  // listed.
  log.on("GET", "/requests", [&f](const RecordedRequest&) {
    return json_reply({{"mirror", logged(f.mirror.requests())}, {"modrinth", logged(f.modrinth.requests())}});
  });
}

}  // namespace tovel::testing
