/*
 * Builds JSON error objects that carry a "kind" string and, in the two-argument form, a "message"
 * holding any JSON value.
 */
#include "tovel/core/error_record.hpp"

#include "tovel/core/json.hpp"

namespace tovel::core {

// Writes into an existing record, replacing an earlier kind and leaving other members alone.
void write_error_kind(OJson& record, std::string_view kind) { record["kind"] = std::string(kind); }

OJson error_record(std::string_view kind) {
  OJson record = OJson::object();
  write_error_kind(record, kind);
  return record;
}

OJson error_record(std::string_view kind, OJson message) {
  OJson record = error_record(kind);
  record["message"] = std::move(message);
  return record;
}

}  // namespace tovel::core
