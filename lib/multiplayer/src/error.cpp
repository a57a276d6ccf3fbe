/*
 * Produces an error's display text and its JSON record, treating TovelVarnel apart because its
 * result code must travel with the text.
 */
#include "tovel/multiplayer/error.hpp"

#include <fmt/format.h>

#include "tovel/core/error_record.hpp"
#include "tovel/core/json.hpp"

namespace tovel::multiplayer {

std::string Error::display() const {
  if (kind == Kind::TovelVarnel) return fmt::format("Tovel Varnel returned an error (code {}): {}", code, message);
  return core::Error<ErrorKind>::display();
}

// TovelVarnel's message is an object: code -4 with text x gives {"code":-4,"description":"x"}.
core::OJson to_error_record(const Error& error) {
  if (error.kind != Error::Kind::TovelVarnel) return error.record();
  core::OJson message = core::OJson::object();
  message["code"] = error.code;
  message["description"] = error.message;
  return core::error_record(error.name(), std::move(message));
}

}  // namespace tovel::multiplayer
