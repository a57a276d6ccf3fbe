#pragma once
// The error record every command error reaches the interface as:
// {"kind": <variant name>} or {"kind": <variant name>, "message": <carried value>}.

#include <string_view>

#include "tovel/core/json_fwd.hpp"

namespace tovel::core {

// Puts the `kind` entry into the record under construction.
void write_error_kind(OJson& record, std::string_view kind);

// A variant that carries nothing.
OJson error_record(std::string_view kind);
// A variant that carries a value: text, a nested record, or a record's object.
OJson error_record(std::string_view kind, OJson message);

}  // namespace tovel::core
