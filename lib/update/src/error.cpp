#include "tovel/update/error.hpp"

#include <fmt/format.h>

#include "tovel/core/error_record.hpp"

namespace tovel::update {

std::string_view kind_name(UpdateError::Kind kind) {
  switch (kind) {
    case UpdateError::Kind::Updater: return "Updater";
    case UpdateError::Kind::UrlParse: return "UrlParse";
    case UpdateError::Kind::NoUpdateAvailable: return "NoUpdateAvailable";
    case UpdateError::Kind::Join: return "Join";
  }
  return "Updater";
}

std::string debug_form(const UpdateError& error) {
  if (error.kind == UpdateError::Kind::NoUpdateAvailable) return std::string(kind_name(error.kind));
  return fmt::format("{}({:?})", kind_name(error.kind), error.message);
}

core::OJson to_error_record(const UpdateError& error) {
  if (error.kind == UpdateError::Kind::NoUpdateAvailable) return core::error_record(kind_name(error.kind));
  return core::error_record(kind_name(error.kind), error.message);
}

}  // namespace tovel::update
