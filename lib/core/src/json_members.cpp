#include "tovel/core/json_members.hpp"

#include <algorithm>

namespace tovel::core {

JsonResult<JsonMembers> JsonMembers::parse(std::string text) {
  JsonMembers out;
  out.text_ = std::move(text);
  JsonReader r(out.text_);
  if (auto e = r.begin_object(); !e) return std::unexpected(e.error());
  while (true) {
    auto key = r.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    if (auto kind = r.peek(); !kind) return std::unexpected(kind.error());
    std::size_t begin = r.offset();
    if (auto e = r.skip_value(); !e) return std::unexpected(e.error());
    std::erase_if(out.members_, [&](const Span& s) { return s.key == **key; });
    out.members_.push_back(Span{std::move(**key), begin, r.offset()});
  }
  if (auto e = r.finish(); !e) return std::unexpected(e.error());
  return out;
}

std::optional<std::string_view> JsonMembers::raw(std::string_view key) const {
  auto it = std::ranges::find_if(members_, [&](const Span& s) { return s.key == key; });
  if (it == members_.end()) return std::nullopt;
  return std::string_view(text_).substr(it->begin, it->end - it->begin);
}

}  // namespace tovel::core
