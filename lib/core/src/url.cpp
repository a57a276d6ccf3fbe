/*
 * Parses, edits and prints URLs on top of libcurl's URL handle, and encodes text for paths and
 * form bodies. A Url lives in one of two forms: with a handle, where the handle is the source and
 * the member fields are copies of its parts, or without one, where the fields are all there is.
 * Edits to a handle go through curl_url_set and then load_parts, which brings the fields back in
 * step.
 */
#include "tovel/core/url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tovel::core {

namespace {

bool is_unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// The bytes the URL standard's application/x-www-form-urlencoded serializer keeps.
bool is_form_safe(unsigned char c) { return std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_'; }

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. The byte 0xC3 gives
// "%C3": the high four bits pick 'C', the low four '3'. "a b" becomes "a+b" with plus_for_space
// and "a%20b" without.
std::string encode(std::string_view text, bool plus_for_space) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (plus_for_space ? is_form_safe(c) : is_unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && plus_for_space) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The texts the commands have always answered, for libcurl's reasons.
std::string error_text(CURLUcode code) {
  switch (code) {
    case CURLUE_MALFORMED_INPUT:
    case CURLUE_BAD_PATH:
    case CURLUE_BAD_QUERY:
    case CURLUE_BAD_FRAGMENT:
      return "invalid URL character";
    case CURLUE_BAD_PORT_NUMBER:
      return "invalid port number";
    case CURLUE_BAD_IPV6:
      return "invalid IPv6 address";
    case CURLUE_NO_HOST:
      return "empty host";
    case CURLUE_BAD_HOSTNAME:
      return "invalid domain character";
    case CURLUE_OUT_OF_MEMORY:
      return "out of memory";
    default:
      // Reasons without a text of their own use libcurl's wording, lowered to match the style of
      // the others.
      return lower(curl_url_strerror(code));
  }
}

// The scheme's length when `text` starts with "scheme:", else 0.
std::size_t scheme_length(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
  std::size_t i = 1;
  while (i < text.size() &&
         (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' || text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  // The colon is required: "http" alone gives 0, "http:" gives 4. A host with a port also reads as
  // a scheme, so "localhost:80" gives 9.
  return i < text.size() && text[i] == ':' ? i : 0;
}

std::optional<std::string> get_part(CURLU* h, CURLUPart part) {
  char* value = nullptr;
  // An absent part, such as a URL without a query, is an error code to libcurl and becomes nullopt
  // here. A returned string belongs to the caller, hence the curl_free after copying.
  if (curl_url_get(h, part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

}  // namespace

std::string percent_encode(std::string_view text) { return encode(text, false); }
std::string form_encode(std::string_view text) { return encode(text, true); }

// The pairs a = "1 2" and b = "&" give "a=1+2&b=%26". Order and repeated keys are kept.
std::string form_body(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    // Even an empty key and value leave "=" behind, so a non-empty out reliably means that a pair
    // came before.
    if (!out.empty()) out.push_back('&');
    out += form_encode(k);
    out.push_back('=');
    out += form_encode(v);
  }
  return out;
}

void Url::Free::operator()(Curl_URL* h) const { curl_url_cleanup(h); }

// The handle is duplicated and not shared, so editing one Url leaves its copy alone.
Url::Url(const Url& other)
    : handle_(other.handle_ ? curl_url_dup(other.handle_.get()) : nullptr),
      scheme_(other.scheme_),
      host_(other.host_),
      port_(other.port_),
      path_(other.path_),
      query_(other.query_),
      fragment_(other.fragment_) {}

Url& Url::operator=(const Url& other) {
  // The copy is made in full first and then moved in, which also releases the old handle.
  if (this != &other) *this = Url(other);
  return *this;
}

Url::Url(Url&&) noexcept = default;
Url& Url::operator=(Url&&) noexcept = default;
Url::~Url() = default;

std::expected<Url, UrlError> Url::parse(std::string_view text) {
  std::size_t colon = scheme_length(text);
  if (colon == 0) return std::unexpected(UrlError{"relative URL without a base"});
  Url u;
  std::string scheme = lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);

  // libcurl reads only URLs with an authority. Addresses like "mailto:a@b"
  // are never fetched, only handed to the system, so they are kept as they are.
  if (!rest.starts_with('/') && scheme != "http" && scheme != "https") {
    // Spaces, control characters and DEL are refused; bytes above 0x7F pass unchanged.
    if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; })) {
      return std::unexpected(UrlError{"invalid URL character"});
    }
    u.scheme_ = std::move(scheme);
    // The fragment is cut off before the query is looked for, because a '?' after '#' belongs to
    // the fragment: "x:a#b?c" has the path "a", the fragment "b?c" and no query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
      u.fragment_ = std::string(rest.substr(hash + 1));
      rest = rest.substr(0, hash);
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
      u.query_ = std::string(rest.substr(q + 1));
      rest = rest.substr(0, q);
    }
    u.path_ = std::string(rest);
    return u;
  }

  u.handle_.reset(curl_url());
  if (!u.handle_) return std::unexpected(UrlError{"out of memory"});
  // libcurl needs a terminating null, which a string_view does not promise.
  std::string copy(text);
  // The flag lets schemes through that libcurl itself cannot transfer; without it they would be
  // refused here.
  if (auto rc = curl_url_set(u.handle_.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME); rc) {
    return std::unexpected(UrlError{error_text(rc)});
  }
  // Scheme and host compare without regard to letter case; one spelling keeps them comparable.
  curl_url_set(u.handle_.get(), CURLUPART_SCHEME, scheme.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (auto host = get_part(u.handle_.get(), CURLUPART_HOST)) {
    curl_url_set(u.handle_.get(), CURLUPART_HOST, lower(*host).c_str(), 0);
  }
  u.load_parts();
  return u;
}

// Must follow each successful change to the handle, or the fields would keep describing the old
// URL.
void Url::load_parts() {
  CURLU* h = handle_.get();
  scheme_ = get_part(h, CURLUPART_SCHEME).value_or("");
  host_ = get_part(h, CURLUPART_HOST).value_or("");
  port_.reset();
  if (auto port = get_part(h, CURLUPART_PORT)) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
    // The whole text must be a number up to 65535, otherwise port_ stays empty. It is also empty
    // when the URL names no port, since no default is asked for.
    if (ec == std::errc{} && end == port->data() + port->size() && value <= 65535) {
      port_ = static_cast<std::uint16_t>(value);
    }
  }
  path_ = get_part(h, CURLUPART_PATH).value_or("/");
  query_ = get_part(h, CURLUPART_QUERY);
}

bool Url::push_segments(std::initializer_list<std::string_view> segments) {
  if (cannot_be_a_base()) return false;
  std::string path = path_;
  // One trailing slash is dropped because each segment brings its own: "/api/" with the segments
  // "v1" and "a/b" becomes "/api/v1/a%2Fb". The slash inside a segment is escaped, so it cannot
  // split into two.
  if (!path.empty() && path.back() == '/') path.pop_back();
  for (auto s : segments) {
    // As the URL standard's segment setter: a dot segment would climb out of the base's path.
    if (s == "." || s == "..") continue;
    path.push_back('/');
    path += percent_encode(s);
  }
  if (curl_url_set(handle_.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) return false;
  load_parts();
  return true;
}

bool Url::set_path(const std::string& path) {
  if (cannot_be_a_base()) return false;
  // The path is handed over without asking libcurl to encode it, so callers pass it already
  // encoded. On failure the fields stay as they were.
  if (curl_url_set(handle_.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) return false;
  load_parts();
  return true;
}

void Url::set_query(std::optional<std::string> query) {
  if (!handle_) {
    query_ = std::move(query);
    return;
  }
  // A null pointer removes the query, while an empty string is passed on as a value.
  curl_url_set(handle_.get(), CURLUPART_QUERY, query ? query->c_str() : nullptr, 0);
  load_parts();
}

void Url::append_query_pair(std::string_view key, std::string_view value) {
  std::string pair = form_encode(key) + "=" + form_encode(value);
  // With the query "a=1", the pair q = "x y" gives "a=1&q=x+y". An absent or empty query is
  // replaced, so no stray '&' leads.
  set_query(query_ && !query_->empty() ? *query_ + "&" + pair : pair);
}

std::string Url::str() const {
  if (handle_) return get_part(handle_.get(), CURLUPART_URL).value_or("");
  std::string out = scheme_ + ":" + path_;
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

}  // namespace tovel::core
