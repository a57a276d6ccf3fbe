#pragma once
// URLs as libcurl reads them: the launcher checks an address with the same
// parser that later makes the transfer, so a check and a request never read
// one string differently. Also adds path segments and encodes query and form
// values. Only absolute URLs; no relative resolution.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct Curl_URL;

namespace tovel::core {

struct UrlError {
  std::string message;
};

class Url {
 public:
  // "scheme://authority/path?query#fragment", or an opaque "scheme:rest"
  // (mailto:, tel:) for a scheme other than http and https.
  static std::expected<Url, UrlError> parse(std::string_view text);

  Url(const Url& other);
  Url& operator=(const Url& other);
  Url(Url&&) noexcept;
  Url& operator=(Url&&) noexcept;
  ~Url();

  const std::string& scheme() const { return scheme_; }  // lower case
  const std::string& host() const { return host_; }      // lower case; IPv4 numbers normalised
  std::optional<std::uint16_t> port() const { return port_; }
  const std::string& path() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }

  // A URL without an authority ("mailto:a@b") cannot take path segments.
  bool cannot_be_a_base() const { return !handle_; }

  // Appends segments, percent-encoding each; a trailing empty segment of the
  // current path is replaced first (so "https://h/api/" + "a" gives "https://h/api/a").
  // Fails for a URL that cannot be a base.
  bool push_segments(std::initializer_list<std::string_view> segments);

  // Replaces the path with one already percent-encoded; fails as push_segments does.
  bool set_path(const std::string& path);
  void set_query(std::optional<std::string> query);
  void append_query_pair(std::string_view key, std::string_view value);

  std::string str() const;

 private:
  struct Free {
    void operator()(Curl_URL* h) const;
  };
  Url() = default;
  // Re-reads the parts from the handle after it changed.
  void load_parts();

  std::unique_ptr<Curl_URL, Free> handle_;  // null for an opaque URL
  std::string scheme_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;  // opaque URLs only; the handle keeps its own
};

// Percent-encodes everything but unreserved characters (RFC 3986).
std::string percent_encode(std::string_view text);
// application/x-www-form-urlencoded: like percent_encode, with spaces as "+".
std::string form_encode(std::string_view text);
std::string form_body(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace tovel::core
