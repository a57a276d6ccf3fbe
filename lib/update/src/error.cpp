/*
 * Renders an update error for log lines, quoting and escaping the message so it stays on one line.
 */
#include "tovel/update/error.hpp"

#include <fmt/format.h>

namespace tovel::update {

std::string debug_form(const UpdateError& error) {
  if (error.kind == UpdateError::Kind::NoUpdateAvailable) return std::string(kind_name(error.kind));
  return fmt::format("{}({:?})", kind_name(error.kind), error.message);
}

}  // namespace tovel::update
