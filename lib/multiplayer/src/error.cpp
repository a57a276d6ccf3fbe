#include "tovel/multiplayer/error.hpp"

#include <fmt/format.h>

#include "tovel/core/error_record.hpp"

namespace tovel::multiplayer {

std::string_view kind_name(Error::Kind kind) {
  switch (kind) {
    case Error::Kind::Io: return "Io";
    case Error::Kind::ToStr: return "ToStr";
    case Error::Kind::Network: return "Network";
    case Error::Kind::AllSourceFailed: return "AllSourceFailed";
    case Error::Kind::LibLoader: return "LibLoader";
    case Error::Kind::ChecksumMismatch: return "ChecksumMismatch";
    case Error::Kind::TovelVarnel: return "TovelVarnel";
    case Error::Kind::Aborted: return "Aborted";
    case Error::Kind::AnalysisFailed: return "AnalysisFailed";
  }
  return "Io";
}

std::string Error::display() const {
  switch (kind) {
    case Kind::AllSourceFailed: return "The library file could not be downloaded from all sources";
    case Kind::ChecksumMismatch: return "The library file is broken";
    case Kind::TovelVarnel: return fmt::format("Tovel Varnel returned an error (code {}): {}", code, message);
    default: return message;
  }
}

core::OJson to_error_record(const Error& error) {
  switch (error.kind) {
    case Error::Kind::AllSourceFailed:
    case Error::Kind::ChecksumMismatch:
      return core::error_record(kind_name(error.kind));
    case Error::Kind::TovelVarnel: {
      core::OJson message = core::OJson::object();
      message["code"] = error.code;
      message["description"] = error.message;
      return core::error_record(kind_name(error.kind), std::move(message));
    }
    default:
      return core::error_record(kind_name(error.kind), error.message);
  }
}

}  // namespace tovel::multiplayer
