#include "tovel/curseforge/client.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "tovel/core/endpoints.hpp"
#include "tovel/core/error_record.hpp"
#include "tovel/core/log.hpp"
#include "tovel/core/url.hpp"
#include "tovel/http/client.hpp"

#ifndef TOVEL_CURSEFORGE_API_KEY
#define TOVEL_CURSEFORGE_API_KEY ""
#endif

namespace tovel::curseforge {

namespace {

constexpr int kMaxRedirects = 10;

CurseforgeError network(std::string message) { return {CurseforgeError::Kind::Network, std::move(message)}; }

// The text a query pair carries for a member: a string without its quotes, anything else as compact JSON.
std::string query_value(const core::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, core::Json::error_handler_t::replace);
}

std::string trim_slash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

bool same_origin(const core::Url& a, std::string_view b_text) {
  auto b = core::Url::parse(b_text);
  if (!b) return false;
  auto port = [](const core::Url& u) { return u.port().value_or(u.scheme() == "https" ? 443 : 80); };
  return a.scheme() == b->scheme() && a.host() == b->host() && port(a) == port(*b);
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Sends a request that carries the key. Redirects are followed here rather than
// by the client, so the key goes only to the origin it was meant for; once a
// redirect leaves that origin the rest of the way is followed without it.
std::expected<http::Response, http::Error> send_keyed(http::Request request, const core::Url& origin) {
  for (int hop = 0;; ++hop) {
    request.follow_redirects = false;
    auto response = http::client().send(request);
    if (!response || !is_redirect(response->status) || response->redirect_url.empty()) return response;
    if (hop == kMaxRedirects) return std::unexpected(http::Error{http::ErrorKind::Transfer, "too many redirects"});
    request.url = response->redirect_url;
    // As browsers and libcurl do: after 303, and 301/302 of a POST, the next request is a bodiless GET.
    if (response->status == 303 || ((response->status == 301 || response->status == 302) && request.method == "POST")) {
      request.method = "GET";
      request.body.reset();
      std::erase_if(request.headers, [](const auto& h) { return h.first == "Content-Type"; });
    }
    if (!same_origin(origin, request.url)) {
      std::erase_if(request.headers, [](const auto& h) { return h.first == "x-api-key"; });
      request.follow_redirects = true;
      return http::client().send(request);
    }
  }
}

}  // namespace

Answer send_curseforge_request(const CurseforgeRequest& request) {
  auto url = core::Url::parse(request.base);
  if (!url) return std::unexpected(CurseforgeError{CurseforgeError::Kind::UrlParse, url.error().message});
  // A base that cannot take segments (an opaque "scheme:rest") is a broken setting, answered as one.
  bool appended = true;
  for (const auto& segment : request.path) appended = appended && url->push_segments({segment});
  if (!appended) return std::unexpected(CurseforgeError{CurseforgeError::Kind::UrlParse, "URL cannot be a base"});

  http::Request out;
  out.method = request.method;
  std::string query;
  if (request.params) {
    if (request.method == "POST") {
      out.body = request.params->dump(-1, ' ', false, core::Json::error_handler_t::replace);
      out.headers.emplace_back("Content-Type", "application/json");
    } else if (request.params->is_object()) {
      std::vector<std::pair<std::string, std::string>> pairs;
      for (const auto& [key, value] : request.params->items()) {
        if (!value.is_null()) pairs.emplace_back(key, query_value(value));
      }
      query = core::form_body(pairs);
    }
  }
  // Joined as text: libcurl's query setter would respell the escapes written above.
  out.url = url->str();
  if (!query.empty()) out.url += (url->query() && !url->query()->empty() ? "&" : "?") + query;
  std::expected<http::Response, http::Error> response;
  if (request.api_key) {
    // A line break in the setting would smuggle further headers into the request.
    if (std::ranges::any_of(*request.api_key, [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
      return std::unexpected(network("the API key is not a valid header value"));
    }
    out.headers.emplace_back("x-api-key", *request.api_key);
    response = send_keyed(std::move(out), *url);
  } else {
    response = http::client().send(out);
  }
  if (!response) return std::unexpected(network(response.error().message));
  auto json = core::parse_json<core::Json>(response->body);
  if (!json) return std::unexpected(network("error decoding response body: " + json.error().text()));
  return std::move(*json);
}

Settings settings(const core::Endpoints& e) {
  Settings s;
  std::string mirror = trim_slash(e.mod_mirror);
  s.mirror_base = mirror + "/curseforge";
  s.translate_base = mirror + "/translate";
  s.official_base = trim_slash(e.curseforge_api);
  const char* key = std::getenv("TOVEL_CURSEFORGE_API_KEY");
  s.api_key = key && *key ? key : TOVEL_CURSEFORGE_API_KEY;
  return s;
}

bool mirror_answer_stands(const Answer& answer) {
  if (!answer || !answer->is_object()) return false;
  auto it = answer->find("data");
  if (it == answer->end() || it->is_null()) return false;
  if (it->is_string()) return !it->get_ref<const std::string&>().empty();
  if (it->is_array() || it->is_object()) return !it->empty();
  return true;
}

Answer request_curseforge(const Settings& settings, std::string_view method, const std::vector<std::string>& path,
                          const std::optional<core::Json>& params) {
  auto mirror = send_curseforge_request({settings.mirror_base, std::string(method), path, params, std::nullopt});
  if (mirror_answer_stands(mirror)) return mirror;
  if (settings.api_key.empty()) {
    // The official API refuses every request without a key: asking it only adds a refusal.
    static std::once_flag told;
    std::call_once(told, [] {
      log::warn("curseforge", "No CurseForge API key is set: the official API is not asked, only the mod mirror");
    });
    return mirror;
  }
  return send_curseforge_request({settings.official_base, std::string(method), path, params, settings.api_key});
}

Answer get_curseforge_mod(const Settings& settings, std::int64_t mod_id) {
  return request_curseforge(settings, "GET", {"v1", "mods", std::to_string(mod_id)}, std::nullopt);
}

}  // namespace tovel::curseforge
