/*
 * Splits a JSON object into its top-level members while keeping each value as the exact source
 * text, so a caller can get a member back byte for byte. parse checks the whole text and records
 * where each value begins and ends; raw looks a key up and cuts that range out of the stored text.
 */
#include "tovel/core/json_members.hpp"
#include "tovel/core/error.hpp"

namespace tovel::core {

JsonResult<JsonMembers> JsonMembers::parse(std::string text) {
  JsonMembers out;
  // The text moves to its final owner before the reader is built, so the recorded offsets refer to
  // text_.
  out.text_ = std::move(text);
  JsonReader r(out.text_);
  if (auto e = r.begin_object(); !e) return std::unexpected(e.error());
  while (true) {
    auto key = r.next_key();
    TOVEL_TRY(key);
    if (!*key) break;
    // peek skips the whitespace before the value, so begin lands on its first byte. In {"a": 12}
    // the span is 6 to 8, giving "12".
    if (auto kind = r.peek(); !kind) return std::unexpected(kind.error());
    std::size_t begin = r.offset();
    if (auto e = r.skip_value(); !e) return std::unexpected(e.error());
    // Keys are stored decoded, and the last of several equal keys wins.
    out.members_.insert_or_assign(std::move(**key), Span{begin, r.offset()});
  }
  if (auto e = r.finish(); !e) return std::unexpected(e.error());
  return out;
}

// The returned view points into text_, so it must not outlive this object.
std::optional<std::string_view> JsonMembers::raw(std::string_view key) const {
  auto it = members_.find(std::string(key));
  if (it == members_.end()) return std::nullopt;
  return std::string_view(text_).substr(it->second.begin, it->second.end - it->second.begin);
}

}  // namespace tovel::core
