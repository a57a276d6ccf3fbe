#pragma once
// The CurseForge client: requests to the CurseForge API, answered as the
// service's own JSON. The mod mirror serves the same API without a key and is
// asked first; the official API is asked, with the key, only when the mirror
// gives nothing usable and a key is set. No state, no cache, no retry.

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

namespace tovel::curseforge {

enum class CurseforgeErrorKind { Network, Io, UrlParse };

inline constexpr std::array<core::KindRow<CurseforgeErrorKind>, 3> kCurseforgeErrorKinds{{
    {CurseforgeErrorKind::Network, "Network", true, ""},
    {CurseforgeErrorKind::Io, "Io", true, ""},
    {CurseforgeErrorKind::UrlParse, "UrlParse", true, ""},
}};
constexpr const auto& kind_rows(CurseforgeErrorKind) { return kCurseforgeErrorKinds; }

using core::kind_name;
using core::to_error_record;

// The carried text is the carried error's own text, no prefix.
using CurseforgeError = core::Error<CurseforgeErrorKind>;

// Objects are held sorted by key in byte order, so queries and bodies built
// from them list their members in that order.
using Answer = std::expected<core::Json, CurseforgeError>;

struct CurseforgeRequest {
  std::string base;  // the address the path is appended to
  std::string method = "GET";
  std::vector<std::string> path;  // one segment each; "/" inside a segment is encoded
  // POST: the body. Other methods: the query, when it is an object (null members left out).
  std::optional<core::Json> params;
  std::optional<std::string> api_key;  // sent as x-api-key, to the base's own origin only
};

// One exchange; any HTTP status with a JSON body is an answer.
Answer send_curseforge_request(const CurseforgeRequest& request);

// Where the requests go. The key is never committed: it comes from the
// deployment (environment) or the build.
struct Settings {
  std::string mirror_base;     // the mirror's CurseForge API (".../curseforge")
  std::string translate_base;  // the mirror's translation service (".../translate")
  std::string official_base;   // the official API
  std::string api_key;         // empty: the official API is not asked
};

// From a set of endpoints (the process's unless given) and the key setting (TOVEL_CURSEFORGE_API_KEY
// in the environment, else the build's value).
Settings settings(const core::Endpoints& endpoints = core::endpoints());

// Whether the mirror's answer is used as it is: an object whose `data` is
// true, false, a number, or a non-empty text, array or object.
bool mirror_answer_stands(const Answer& answer);

// The mirror's answer when it stands or no key is set (that is logged once per
// run), else the official API's.
Answer request_curseforge(const Settings& settings, std::string_view method, const std::vector<std::string>& path,
                          const std::optional<core::Json>& params);

Answer get_curseforge_mod(const Settings& settings, std::int64_t mod_id);

}  // namespace tovel::curseforge
