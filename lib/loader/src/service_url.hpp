#pragma once
// Addresses on the loader services: each piece of outside text (a game or
// loader version) becomes one percent-encoded path segment, so a version
// cannot reach another path or host.

#include <initializer_list>
#include <string>
#include <string_view>

#include "tovel/core/url.hpp"

namespace tovel::loader {

// `base` + "/" + each piece; `fixed` pieces are taken as written, the others encoded.
struct Segment {
  std::string_view text;
  bool fixed = false;
};

inline std::string service_url(std::string_view base, std::initializer_list<Segment> segments) {
  std::string url(base);
  while (!url.empty() && url.back() == '/') url.pop_back();
  for (const auto& s : segments) {
    url += '/';
    url += s.fixed ? std::string(s.text) : core::percent_encode(s.text);
  }
  return url;
}

inline Segment fixed(std::string_view text) { return {text, true}; }
inline Segment encoded(std::string_view text) { return {text, false}; }

}  // namespace tovel::loader
