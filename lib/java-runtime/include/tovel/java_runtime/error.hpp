#pragma once
// The error of Java discovery and of the choice of a Java executable, and its
// error record {"kind": <name>[, "message": <carried value>]}.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tovel/core/error.hpp"

namespace tovel::java_runtime {

// Declaration order is part of the interface: the names are the record's `kind`.
enum class ErrorKind { Io, TimedOut, Scan, Aborted, NoSuitableJavaRuntime, NoSupportedJavaRuntime };

inline constexpr std::array<core::KindRow<ErrorKind>, 6> kErrorKinds{{
    {ErrorKind::Io, "Io", true, "I/O error: {}"},
    {ErrorKind::TimedOut, "TimedOut", true, ""},
    {ErrorKind::Scan, "Scan", true, "Java scan failed: {}"},
    {ErrorKind::Aborted, "Aborted", true, "Java scan aborted: {}"},
    {ErrorKind::NoSuitableJavaRuntime, "NoSuitableJavaRuntime", false, "No suitable Java runtime found"},
    {ErrorKind::NoSupportedJavaRuntime, "NoSupportedJavaRuntime", false, "No supported Java runtime for this platform"},
}};
constexpr const auto& kind_rows(ErrorKind) { return kErrorKinds; }

using core::kind_name;

// The carried text is the error's own text; for TimedOut the probed path,
// which carries its timeout beside it.
struct Error : core::Error<ErrorKind, ErrorKind::Io> {
  std::uint64_t timeout_secs = 0;

  static Error of(ErrorKind kind) { return {kind, {}, 0}; }
  static Error with(ErrorKind kind, std::string text) { return {kind, std::move(text), 0}; }

  // A sentence for logs and for errors that wrap this one.
  std::string display() const;

  bool operator==(const Error&) const = default;
};

// TimedOut carries {"path", "timeout_secs"}.
core::OJson to_error_record(const Error& error);

}  // namespace tovel::java_runtime
