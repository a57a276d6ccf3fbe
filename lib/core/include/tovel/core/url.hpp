#pragma once
// A small URL helper: parse absolute URLs, add path segments, encode query and
// form values. Only what the launcher's services need; no relative resolution.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovel::core {

struct UrlError {
  std::string message;
};

class Url {
 public:
  // An absolute URL: scheme ":" ["//" authority] path ["?" query] ["#" fragment].
  static std::expected<Url, UrlError> parse(std::string_view text);

  const std::string& scheme() const { return scheme_; }  // lower case
  const std::string& host() const { return host_; }
  std::optional<std::uint16_t> port() const { return port_; }
  const std::string& path() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }

  // A URL without an authority ("mailto:a@b") cannot take path segments.
  bool cannot_be_a_base() const { return !has_authority_; }

  // Appends segments, percent-encoding each; a trailing empty segment of the
  // current path is replaced first (so "https://h/api/" + "a" gives "https://h/api/a").
  // Fails for a URL that cannot be a base.
  bool push_segments(std::initializer_list<std::string_view> segments);

  // The path as it is to be sent (already percent-encoded).
  void set_path(std::string path) { path_ = std::move(path); }
  void set_query(std::optional<std::string> query) { query_ = std::move(query); }
  void append_query_pair(std::string_view key, std::string_view value);

  std::string str() const;

 private:
  std::string scheme_;
  bool has_authority_ = false;
  std::string userinfo_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Percent-encodes everything but unreserved characters (RFC 3986).
std::string percent_encode(std::string_view text);
// application/x-www-form-urlencoded: like percent_encode, with spaces as "+".
std::string form_encode(std::string_view text);
std::string form_body(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace tovel::core
