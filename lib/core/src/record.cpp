
#include "tovel/core/record.hpp"
#include <charconv>
#include <cstdlib>
#include <string>

namespace tovel::core {

namespace {

// The float's shortest decimal form as the double JSON writes.
double shortest(float f) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  if (ec != std::errc()) return f;
  return std::strtod(std::string(buf, end).c_str(), nullptr);
}

}  // namespace

OJson detail::float_list_json(const std::vector<float>& values) {
  OJson list = OJson::array();
  for (float v : values) list.push_back(shortest(v));
  return list;
}

}  // namespace tovel::core
