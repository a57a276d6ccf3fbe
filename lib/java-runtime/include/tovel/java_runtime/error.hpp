#pragma once
// The error of Java discovery and of the choice of a Java executable, and its
// error record {"kind": <name>[, "message": <carried value>]}.

#include <cstdint>
#include <string>
#include <string_view>

#include "tovel/core/json.hpp"

namespace tovel::java_runtime {

// Declaration order is part of the interface: the names are the record's `kind`.
enum class ErrorKind { Io, TimedOut, Scan, Aborted, NoSuitableJavaRuntime, NoSupportedJavaRuntime };

std::string_view error_kind_name(ErrorKind kind);

struct Error {
  ErrorKind kind = ErrorKind::Io;
  std::string text;                 // Io, Scan, Aborted: the carried text; TimedOut: the path
  std::uint64_t timeout_secs = 0;   // TimedOut

  static Error of(ErrorKind kind) { return {kind, {}, 0}; }
  static Error with(ErrorKind kind, std::string text) { return {kind, std::move(text), 0}; }

  // A sentence for logs and for errors that wrap this one.
  std::string display() const;

  bool operator==(const Error&) const = default;
};

core::OJson to_error_record(const Error& error);

}  // namespace tovel::java_runtime
