#pragma once
// Errors of the run-time library plugins (`multiplayer` and `beat`): fetching,
// checking and loading a library, and the rooms library's own result codes.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tovel/core/error.hpp"

namespace tovel::multiplayer {

// In the order the interface knows them; the names are its kinds. The beat
// plugin never raises TovelVarnel; AnalysisFailed is the beat library's alone.
enum class ErrorKind {
  Io,
  ToStr,
  Network,
  AllSourceFailed,
  LibLoader,
  ChecksumMismatch,
  TovelVarnel,
  Aborted,
  AnalysisFailed
};

inline constexpr std::array<core::KindRow<ErrorKind>, 9> kErrorKinds{{
    {ErrorKind::Io, "Io", true, ""},
    {ErrorKind::ToStr, "ToStr", true, ""},
    {ErrorKind::Network, "Network", true, ""},
    {ErrorKind::AllSourceFailed, "AllSourceFailed", false, "The library file could not be downloaded from all sources"},
    {ErrorKind::LibLoader, "LibLoader", true, ""},
    {ErrorKind::ChecksumMismatch, "ChecksumMismatch", false, "The library file is broken"},
    {ErrorKind::TovelVarnel, "TovelVarnel", true, ""},
    {ErrorKind::Aborted, "Aborted", true, ""},
    {ErrorKind::AnalysisFailed, "AnalysisFailed", true, ""},
}};
constexpr const auto& kind_rows(ErrorKind) { return kErrorKinds; }

using core::kind_name;

struct Error : core::Error<ErrorKind> {
  std::int32_t code = 0;  // TovelVarnel's result code; AnalysisFailed's status

  static Error io(std::string text) { return {Kind::Io, std::move(text)}; }
  static Error all_sources_failed() { return {Kind::AllSourceFailed, {}}; }
  static Error lib_loader(std::string text) { return {Kind::LibLoader, std::move(text)}; }
  static Error checksum_mismatch() { return {Kind::ChecksumMismatch, {}}; }
  static Error varnel(std::int32_t code, std::string description) {
    return {Kind::TovelVarnel, std::move(description), code};
  }
  static Error aborted() { return {Kind::Aborted, "`Abortable` future has been aborted"}; }
  static Error analysis_failed(std::int32_t status) {
    return {Kind::AnalysisFailed, "The beat analysis failed with status " + std::to_string(status), status};
  }

  // The display text ("The library file is broken", "Tovel Varnel returned an error (code -4): ...").
  std::string display() const;

  bool operator==(const Error&) const = default;
};

// {"kind"[, "message"]}: the carried text; {"code", "description"} for TovelVarnel;
// no message for AllSourceFailed and ChecksumMismatch.
core::OJson to_error_record(const Error& error);

}  // namespace tovel::multiplayer
