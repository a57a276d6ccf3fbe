#pragma once
// Why a self-update command failed.

#include <cstdint>
#include <string>
#include <string_view>

#include "tovel/core/json.hpp"
#include "tovel/core/task.hpp"

namespace tovel::update {

struct UpdateError {
  // Declared in the order the interface knows them; the names are its kinds.
  enum class Kind { Updater, UrlParse, NoUpdateAvailable, Join };

  Kind kind;
  std::string message;  // empty for NoUpdateAvailable

  static UpdateError updater(std::string text) { return {Kind::Updater, std::move(text)}; }
  static UpdateError url_parse(std::string text) { return {Kind::UrlParse, std::move(text)}; }
  static UpdateError no_update_available() { return {Kind::NoUpdateAvailable, {}}; }
  // The task with this identifier was stopped before it had a result.
  static UpdateError cancelled(std::uint64_t task_id) { return {Kind::Join, core::cancelled_task_text(task_id)}; }

  bool operator==(const UpdateError&) const = default;
};

std::string_view kind_name(UpdateError::Kind kind);

// `Updater("text")`, `NoUpdateAvailable`: how log lines show the error.
std::string debug_form(const UpdateError& error);

// {"kind": ...[, "message": ...]}; NoUpdateAvailable carries nothing.
core::OJson to_error_record(const UpdateError& error);

}  // namespace tovel::update
