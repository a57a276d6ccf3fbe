#pragma once
// The members of one JSON object, each kept as the text it was sent as.
//
// Messages from the page carry an object of named arguments. The object is
// read once for its shape; each argument is then read straight from its own
// text into the type the command wants, so no value is written back to text
// and parsed again on its way, and generic values keep their key order.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "tovel/core/json_fwd.hpp"
#include "tovel/core/json_reader.hpp"

namespace tovel::core {

class JsonMembers {
 public:
  // No members.
  JsonMembers() : text_("{}") {}

  // Fails unless the whole text is one JSON object; a repeated key keeps its later value.
  static JsonResult<JsonMembers> parse(std::string text);

  // The member's value as it stands in the text, or nothing when it is missing.
  std::optional<std::string_view> raw(std::string_view key) const;

  // The member's value read as T (see parse_json); T's reader is found where
  // this is called, which includes tovel/core/json.hpp.
  template <class T>
  std::optional<JsonResult<T>> get(std::string_view key) const {
    auto text = raw(key);
    if (!text) return std::nullopt;
    return parse_json<T>(*text);
  }

  // The whole object's text.
  const std::string& text() const { return text_; }

 private:
  struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  std::string text_;
  std::unordered_map<std::string, Span> members_;
};

}  // namespace tovel::core
