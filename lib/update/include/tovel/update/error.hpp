#pragma once
// Why a self-update command failed.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tovel/core/error.hpp"
#include "tovel/core/task.hpp"

namespace tovel::update {

// Declared in the order the interface knows them; the names are its kinds.
enum class UpdateErrorKind { Updater, UrlParse, NoUpdateAvailable, Join };

inline constexpr std::array<core::KindRow<UpdateErrorKind>, 4> kUpdateErrorKinds{{
    {UpdateErrorKind::Updater, "Updater", true, ""},
    {UpdateErrorKind::UrlParse, "UrlParse", true, ""},
    {UpdateErrorKind::NoUpdateAvailable, "NoUpdateAvailable", false, ""},
    {UpdateErrorKind::Join, "Join", true, ""},
}};
constexpr const auto& kind_rows(UpdateErrorKind) { return kUpdateErrorKinds; }

using core::kind_name;
using core::to_error_record;

struct UpdateError : core::Error<UpdateErrorKind> {
  static UpdateError updater(std::string text) { return {Kind::Updater, std::move(text)}; }
  static UpdateError url_parse(std::string text) { return {Kind::UrlParse, std::move(text)}; }
  static UpdateError no_update_available() { return {Kind::NoUpdateAvailable, {}}; }
  // The task with this identifier was stopped before it had a result.
  static UpdateError cancelled(std::uint64_t task_id) { return {Kind::Join, core::cancelled_task_text(task_id)}; }
};

// `Updater("text")`, `NoUpdateAvailable`: how log lines show the error.
std::string debug_form(const UpdateError& error);

}  // namespace tovel::update
