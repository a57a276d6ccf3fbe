/*
 * Builds the error values for a command whose arguments or state are unusable, with the whole
 * sentence formatted up front. As a JSON record such an error is only its display text, a bare
 * string and not an object.
 */
#include "tovel/core/shell_error.hpp"

#include <fmt/format.h>

#include "tovel/core/json.hpp"

namespace tovel::core {

ShellError ShellError::invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return {Kind::InvalidArgs, fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason)};
}

ShellError ShellError::state_not_managed(std::string_view field, std::string_view command) {
  return {Kind::StateNotManaged,
          fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` before using this "
                      "command",
                      field, command)};
}

OJson to_error_record(const ShellError& error) { return OJson(error.display()); }

}  // namespace tovel::core
