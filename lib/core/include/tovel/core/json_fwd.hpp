#pragma once
// The JSON layer's names without its bodies. A header that only declares the
// readers and writers of its records (or returns an error record) includes
// this one; the files that build or read values include tovel/core/json.hpp.
// nlohmann's own header is large, and every file it reaches is rebuilt with it.

#include <cstddef>
#include <expected>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tovel::core {

using Json = nlohmann::json;           // generic values (objects sorted by key)
using OJson = nlohmann::ordered_json;  // everything the launcher writes

struct JsonError {
  std::string message;  // what was wrong, without the position
  std::size_t line = 0;
  std::size_t column = 0;

  // "<message> at line L column C"
  std::string text() const;
};

template <class T>
using JsonResult = std::expected<T, JsonError>;

class JsonReader;

}  // namespace tovel::core
