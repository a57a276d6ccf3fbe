/*
 * Gives a timed-out Java probe its own message text and record, with the path and the limit in
 * seconds as separate values. Errors of the other kinds use core::Error's display text and the
 * error's own record().
 */
#include "tovel/java_runtime/error.hpp"

#include <fmt/format.h>

#include "tovel/core/error_record.hpp"
#include "tovel/core/json.hpp"

namespace tovel::java_runtime {

std::string Error::display() const {
  if (kind == ErrorKind::TimedOut) {
    return fmt::format("Java probe timed out after {} seconds: {}", timeout_secs, message);
  }
  return core::Error<ErrorKind, ErrorKind::Io>::display();
}

core::OJson to_error_record(const Error& error) {
  if (error.kind != ErrorKind::TimedOut) return error.record();
  core::OJson message = core::OJson::object();
  message["path"] = error.message;
  message["timeout_secs"] = error.timeout_secs;
  return core::error_record(kind_name(error.kind), std::move(message));
}

}  // namespace tovel::java_runtime
