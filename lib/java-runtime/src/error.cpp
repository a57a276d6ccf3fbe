#include "tovel/java_runtime/error.hpp"

#include <fmt/format.h>

#include "tovel/core/error_record.hpp"

namespace tovel::java_runtime {

std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Io: return "Io";
    case ErrorKind::TimedOut: return "TimedOut";
    case ErrorKind::Scan: return "Scan";
    case ErrorKind::Aborted: return "Aborted";
    case ErrorKind::NoSuitableJavaRuntime: return "NoSuitableJavaRuntime";
    case ErrorKind::NoSupportedJavaRuntime: return "NoSupportedJavaRuntime";
  }
  return "Io";
}

std::string Error::display() const {
  switch (kind) {
    case ErrorKind::Io: return fmt::format("I/O error: {}", text);
    case ErrorKind::TimedOut: return fmt::format("Java probe timed out after {} seconds: {}", timeout_secs, text);
    case ErrorKind::Scan: return fmt::format("Java scan failed: {}", text);
    case ErrorKind::Aborted: return fmt::format("Java scan aborted: {}", text);
    case ErrorKind::NoSuitableJavaRuntime: return "No suitable Java runtime found";
    case ErrorKind::NoSupportedJavaRuntime: return "No supported Java runtime for this platform";
  }
  return text;
}

core::OJson to_error_record(const Error& error) {
  auto kind = error_kind_name(error.kind);
  switch (error.kind) {
    case ErrorKind::Io:
    case ErrorKind::Scan:
    case ErrorKind::Aborted:
      return core::error_record(kind, error.text);
    case ErrorKind::TimedOut: {
      core::OJson message = core::OJson::object();
      message["path"] = error.text;
      message["timeout_secs"] = error.timeout_secs;
      return core::error_record(kind, std::move(message));
    }
    case ErrorKind::NoSuitableJavaRuntime:
    case ErrorKind::NoSupportedJavaRuntime:
      break;
  }
  return core::error_record(kind);
}

}  // namespace tovel::java_runtime
