/*
 * Turns each Modrinth call into one HTTP request and hands back the JSON of the reply. The public
 * functions choose a base address, path segments and query pairs and pass them to `send`, which
 * relies on `exchange` to build the URL, make the request and parse the body. `exchange` also
 * reports the HTTP status, which `send` drops. Nothing is kept between calls.
 */
#include "tovel/modrinth/client.hpp"

#include <utility>

#include "tovel/core/endpoints.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/error_record.hpp"
#include "tovel/core/url.hpp"
#include "tovel/http/client.hpp"

namespace tovel::modrinth {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Removes every trailing slash, so that appending "/modrinth" to a base ending in "/" doesn't
// produce a double slash.
std::string trim_slash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// The present fields of a record as query pairs, in field order.
template <class R>
Pairs pairs_of(const R& record) {
  Pairs out;
  // One overload for each type the fields have; a record with a field of another type needs one
  // more here. An absent field sends no pair, but a present one is sent even when it is empty or
  // 0.
  struct Visitor {
    Pairs& out;
    void operator()(std::string_view key, const std::optional<std::string>& v) {
      if (v) out.emplace_back(key, *v);
    }
    void operator()(std::string_view key, const std::optional<std::uint64_t>& v) {
      if (v) out.emplace_back(key, std::to_string(*v));
    }
  };
  for_each_field(record, Visitor{out});
  return out;
}

}  // namespace

TOVEL_RECORD_JSON_READER(SearchParameters)
TOVEL_RECORD_JSON_READER(ListProjectVersionsParams)

Settings settings(const core::Endpoints& e) {
  std::string mirror = trim_slash(e.mod_mirror);
  return {mirror + "/modrinth", mirror + "/translate", trim_slash(e.modrinth_api)};
}

// Each id is dumped as a JSON string, which adds the quotes and escapes. The output starts as "[",
// so a size above 1 means an id is already there and a comma is due; no ids give "[]".
std::string json_array_text(const std::vector<std::string>& ids) {
  std::string out = "[";
  for (const auto& id : ids) {
    if (out.size() > 1) out.push_back(',');
    // The replace handler puts a replacement character in place of invalid UTF-8, where the
    // default would throw.
    out += core::Json(id).dump(-1, ' ', false, core::Json::error_handler_t::replace);
  }
  return out + "]";
}

// Fails outright only when the URL can't be built or the request gets no response. A body that
// isn't JSON is an error inside `body`, so the caller can still read the status.
std::expected<Exchange, ModrinthError> exchange(const std::string& base, std::string_view method,
                                                const std::vector<std::string>& path, const Pairs& query,
                                                const std::optional<core::Json>& body) {
  auto url = core::Url::parse(base);
  if (!url) return std::unexpected(ModrinthError{ModrinthError::Kind::UrlParse, url.error().message});
  bool appended = true;
  // After the first segment that can't be appended, the remaining ones are skipped.
  for (const auto& segment : path) appended = appended && url->push_segments({segment});
  if (!appended) return std::unexpected(ModrinthError{ModrinthError::Kind::UrlParse, "URL cannot be a base"});
  http::Request request;
  request.method = std::string(method);
  // Joined as text: libcurl's query setter would respell the escapes of the form encoding.
  request.url = url->str();
  // A base that already carries a query is continued with "&"; otherwise "?" opens one, as in
  // "?limit=5".
  if (!query.empty()) request.url += (url->query() && !url->query()->empty() ? "&" : "?") + core::form_body(query);
  if (body) {
    request.body = body->dump(-1, ' ', false, core::Json::error_handler_t::replace);
    request.headers.emplace_back("Content-Type", "application/json");
  }
  auto response = http::client().send(request);
  if (!response) return std::unexpected(ModrinthError{ModrinthError::Kind::Network, response.error().message});
  Exchange out{response->status, {}};
  auto json = core::parse_json<core::Json>(response->body);
  if (json) {
    out.body = std::move(*json);
  } else {
    // Reported as Network rather than JsonParse, with the parser's message attached.
    out.body = std::unexpected(
        ModrinthError{ModrinthError::Kind::Network, "error decoding response body: " + json.error().text()});
  }
  return out;
}

// An error status with a JSON body is still an answer here: a 404 whose body parses is returned
// like any other. Callers who need the status use `exchange`.
Answer send(const std::string& base, std::string_view method, const std::vector<std::string>& path, const Pairs& query,
            const std::optional<core::Json>& body) {
  auto done = exchange(base, method, path, query, body);
  TOVEL_TRY(done);
  return std::move(done->body);
}

Answer search_projects(const Settings& s, const SearchParameters& params) {
  return send(s.mirror_base, "GET", {"v2", "search"}, pairs_of(params), std::nullopt);
}

Answer get_project(const Settings& s, const std::string& id_or_slug) {
  return send(s.mirror_base, "GET", {"v2", "project", id_or_slug}, {}, std::nullopt);
}

// All ids travel in a single "ids" pair holding a JSON array, not in one pair per id.
Answer get_multiple_projects(const Settings& s, const std::vector<std::string>& ids) {
  return send(s.mirror_base, "GET", {"v2", "projects"}, {{"ids", json_array_text(ids)}}, std::nullopt);
}

Answer get_all_dependencies(const Settings& s, const std::string& id) {
  return send(s.mirror_base, "GET", {"v2", "project", id, "dependencies"}, {}, std::nullopt);
}

Answer list_project_versions(const Settings& s, const std::string& id_or_slug,
                             const ListProjectVersionsParams& params) {
  return send(s.mirror_base, "GET", {"v2", "project", id_or_slug, "version"}, pairs_of(params), std::nullopt);
}

// The one POST among these calls: the ids go in a JSON body, and "modrinth" is appended to the
// translation address without a "v2" segment.
Answer get_project_translations(const Settings& s, const std::vector<std::string>& project_ids) {
  return send(s.translate_base, "POST", {"modrinth"}, {}, core::Json{{"project_ids", project_ids}});
}

// The only call that uses `api_base`; the others go to one of the two mirror addresses.
Answer get_modrinth_team_members(const Settings& s, const std::string& team_id) {
  return send(s.api_base, "GET", {"v2", "team", team_id, "members"}, {}, std::nullopt);
}

}  // namespace tovel::modrinth
