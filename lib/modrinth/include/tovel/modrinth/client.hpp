#pragma once
// The Modrinth client: every request but one goes to the mod mirror, which
// serves the Modrinth API without a key; a team's members come from the
// Modrinth API itself. Answers are the service's own JSON, whatever the HTTP
// status; nothing is retried, cached or sent with a key.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/core/endpoints.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/json.hpp"
#include "tovel/core/record.hpp"

namespace tovel::modrinth {

enum class ModrinthErrorKind { Network, Io, ChecksumMissmatch, UrlParse, ChunkLengthMismatch, JsonParse, Aborted };

inline constexpr std::array<core::KindRow<ModrinthErrorKind>, 7> kModrinthErrorKinds{{
    {ModrinthErrorKind::Network, "Network", true, ""},
    {ModrinthErrorKind::Io, "Io", true, ""},
    {ModrinthErrorKind::ChecksumMissmatch, "ChecksumMissmatch", true, ""},
    {ModrinthErrorKind::UrlParse, "UrlParse", true, ""},
    {ModrinthErrorKind::ChunkLengthMismatch, "ChunkLengthMismatch", false, "Chunk length mismatch"},
    {ModrinthErrorKind::JsonParse, "JsonParse", true, ""},
    {ModrinthErrorKind::Aborted, "Aborted", true, ""},
}};
constexpr const auto& kind_rows(ModrinthErrorKind) { return kModrinthErrorKinds; }

using core::kind_name;

// The carried text; empty for ChunkLengthMismatch.
using ModrinthError = core::Error<ModrinthErrorKind>;

// Not the template in core, so that a record written in place (`{kind, text}`) converts.
inline core::OJson to_error_record(const ModrinthError& error) { return error.record(); }

using Answer = std::expected<core::Json, ModrinthError>;

struct Settings {
  std::string mirror_base;     // the mirror's Modrinth API (".../modrinth")
  std::string translate_base;  // the mirror's translation service (".../translate")
  std::string api_base;        // the Modrinth API, for team members only
};

// From a set of endpoints, the process's unless given.
Settings settings(const core::Endpoints& endpoints = core::endpoints());

struct SearchParameters {
  std::optional<std::string> query;
  std::optional<std::string> facets;
  std::optional<std::string> index;
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> limit;
};

struct ListProjectVersionsParams {
  std::optional<std::string> loaders;
  std::optional<std::string> game_versions;
  std::optional<std::string> featured;
  std::optional<std::string> include_changelog;
};

// The query pairs sent for each record, in this fixed order whatever the order of the keys given.
template <core::RecordOf<SearchParameters> C, class V>
void for_each_field(C& c, V&& v) {
  v("query", c.query);
  v("facets", c.facets);
  v("index", c.index);
  v("offset", c.offset);
  v("limit", c.limit);
}
template <core::RecordOf<ListProjectVersionsParams> C, class V>
void for_each_field(C& c, V&& v) {
  v("loaders", c.loaders);
  v("game_versions", c.game_versions);
  v("featured", c.featured);
  v("include_changelog", c.include_changelog);
}
core::JsonResult<void> read_value(core::JsonReader& r, SearchParameters& out);
core::JsonResult<void> read_value(core::JsonReader& r, ListProjectVersionsParams& out);

// The JSON array text of `ids` ("[\"a\",\"b\"]"), as the projects request takes it.
std::string json_array_text(const std::vector<std::string>& ids);

Answer search_projects(const Settings& s, const SearchParameters& params);
Answer get_project(const Settings& s, const std::string& id_or_slug);
Answer get_multiple_projects(const Settings& s, const std::vector<std::string>& ids);
Answer get_all_dependencies(const Settings& s, const std::string& id);
Answer list_project_versions(const Settings& s, const std::string& id_or_slug, const ListProjectVersionsParams& params);
Answer get_project_translations(const Settings& s, const std::vector<std::string>& project_ids);
Answer get_modrinth_team_members(const Settings& s, const std::string& team_id);

// One exchange whose status matters to the caller: the body as JSON, or the
// error for a body that is not JSON.
struct Exchange {
  long status = 0;
  Answer body;
};
std::expected<Exchange, ModrinthError> exchange(const std::string& base, std::string_view method,
                                                const std::vector<std::string>& path,
                                                const std::vector<std::pair<std::string, std::string>>& query,
                                                const std::optional<core::Json>& body);

// One request to `base` plus `path`, with form-encoded query pairs and an optional JSON body.
Answer send(const std::string& base, std::string_view method, const std::vector<std::string>& path,
            const std::vector<std::pair<std::string, std::string>>& query, const std::optional<core::Json>& body);

}  // namespace tovel::modrinth

namespace tovel::core {
TOVEL_RECORD(modrinth, SearchParameters, MissingKeys::Refused)
TOVEL_RECORD(modrinth, ListProjectVersionsParams, MissingKeys::Refused)
}  // namespace tovel::core
