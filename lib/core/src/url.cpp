#include "tovel/core/url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tovel::core {

namespace {

bool is_unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

std::string encode(std::string_view text, bool plus_for_space) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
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

bool valid_chars(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
}

}  // namespace

std::string percent_encode(std::string_view text) { return encode(text, false); }
std::string form_encode(std::string_view text) { return encode(text, true); }

std::string form_body(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += form_encode(k);
    out.push_back('=');
    out += form_encode(v);
  }
  return out;
}

std::expected<Url, UrlError> Url::parse(std::string_view text) {
  Url u;
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::unexpected(UrlError{"relative URL without a base"});
  std::string_view scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0])) ||
      !std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
      })) {
    return std::unexpected(UrlError{"relative URL without a base"});
  }
  if (!valid_chars(text)) return std::unexpected(UrlError{"invalid URL character"});
  for (char c : scheme) u.scheme_.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  std::string_view rest = text.substr(colon + 1);

  auto hash = rest.find('#');
  if (hash != std::string_view::npos) {
    u.fragment_ = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  auto q = rest.find('?');
  if (q != std::string_view::npos) {
    u.query_ = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    u.has_authority_ = true;
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
      u.userinfo_ = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with("[")) {
      auto close = authority.find(']');
      if (close == std::string_view::npos) return std::unexpected(UrlError{"invalid IPv6 address"});
      host = authority.substr(0, close + 1);
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return std::unexpected(UrlError{"invalid port number"});
        port = after.substr(1);
      }
    } else {
      auto pc = authority.rfind(':');
      if (pc != std::string_view::npos) {
        host = authority.substr(0, pc);
        port = authority.substr(pc + 1);
      }
    }
    bool special = u.scheme_ == "http" || u.scheme_ == "https" || u.scheme_ == "ws" || u.scheme_ == "wss" ||
                   u.scheme_ == "ftp";
    if (host.empty() && special) return std::unexpected(UrlError{"empty host"});
    if (host.find_first_of("<>\\^|%") != std::string_view::npos && !host.starts_with("[")) {
      return std::unexpected(UrlError{"invalid domain character"});
    }
    for (char c : host) u.host_.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (!port.empty()) {
      unsigned value = 0;
      auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
      if (ec != std::errc{} || p != port.data() + port.size() || value > 65535) {
        return std::unexpected(UrlError{"invalid port number"});
      }
      u.port_ = static_cast<std::uint16_t>(value);
    }
    u.path_ = rest.empty() && special ? "/" : std::string(rest);
  } else {
    u.path_ = std::string(rest);
  }
  return u;
}

bool Url::push_segments(std::initializer_list<std::string_view> segments) {
  if (cannot_be_a_base()) return false;
  if (!path_.empty() && path_.back() == '/') path_.pop_back();
  for (auto s : segments) {
    path_.push_back('/');
    path_ += percent_encode(s);
  }
  return true;
}

void Url::append_query_pair(std::string_view key, std::string_view value) {
  std::string pair = form_encode(key) + "=" + form_encode(value);
  if (query_ && !query_->empty()) {
    *query_ += "&" + pair;
  } else {
    query_ = pair;
  }
}

std::string Url::str() const {
  std::string out = scheme_ + ":";
  if (has_authority_) {
    out += "//";
    if (!userinfo_.empty()) out += userinfo_ + "@";
    out += host_;
    if (port_) out += ":" + std::to_string(*port_);
  }
  out += path_;
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

}  // namespace tovel::core
