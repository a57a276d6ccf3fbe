#pragma once
// Errors of the shell itself (a call the router cannot hand to a command, or
// whose arguments the command cannot take). Unlike a module's error, the
// interface gets them as bare text, the display sentence.

#include <array>
#include <string>
#include <string_view>

#include "tovel/core/error.hpp"

namespace tovel::core {

enum class ShellErrorKind {
  CommandNotFound,
  NotAllowed,
  ArgsNotObject,
  InvalidArgs,
  StateNotManaged,
  Internal,
  WindowNotFound,
  Unsupported,
  OneWebView,
  NoClipboardText,
  InvalidEventName,
  OpenWithRefused,
  Refused,
  OpenUrlFailed,
  OpenPathFailed,
  RevealFailed,
  Desktop,
};

inline constexpr std::array<KindRow<ShellErrorKind>, 17> kShellErrorKinds{{
    {ShellErrorKind::CommandNotFound, "CommandNotFound", true, "Command {} not found"},
    {ShellErrorKind::NotAllowed, "NotAllowed", true, "Command {} not allowed by ACL"},
    {ShellErrorKind::ArgsNotObject, "ArgsNotObject", true,
     "invalid args for command `{}`: the arguments must be a JSON object"},
    // Sentences naming more than one thing carry their whole text.
    {ShellErrorKind::InvalidArgs, "InvalidArgs", true, ""},
    {ShellErrorKind::StateNotManaged, "StateNotManaged", true, ""},
    {ShellErrorKind::Internal, "Internal", false, "Internal error"},
    {ShellErrorKind::WindowNotFound, "WindowNotFound", false, "window not found"},
    {ShellErrorKind::Unsupported, "Unsupported", true, "{} is not supported on this platform"},
    {ShellErrorKind::OneWebView, "OneWebView", false, "The launcher shows one web view, in its main window"},
    {ShellErrorKind::NoClipboardText, "NoClipboardText", false, "The clipboard holds no text"},
    {ShellErrorKind::InvalidEventName, "InvalidEventName", true, "invalid event name `{}`"},
    {ShellErrorKind::OpenWithRefused, "OpenWithRefused", false, "Opening with a chosen program is not allowed"},
    // The local-file scope's own sentence.
    {ShellErrorKind::Refused, "Refused", true, ""},
    {ShellErrorKind::OpenUrlFailed, "OpenUrlFailed", true, "Failed to open url: {}"},
    {ShellErrorKind::OpenPathFailed, "OpenPathFailed", true, "Failed to open path: {}"},
    {ShellErrorKind::RevealFailed, "RevealFailed", true, "Failed to reveal path: {}"},
    // What the desktop integration (link scheme registration) said.
    {ShellErrorKind::Desktop, "Desktop", true, ""},
}};
constexpr const auto& kind_rows(ShellErrorKind) { return kShellErrorKinds; }

struct ShellError : Error<ShellErrorKind> {
  // `command` as the caller named it ("plugin:<plugin>|<command>").
  static ShellError not_found(std::string command) { return {Kind::CommandNotFound, std::move(command)}; }
  static ShellError not_allowed(std::string command) { return {Kind::NotAllowed, std::move(command)}; }
  // `command` without its plugin.
  static ShellError args_not_object(std::string command) { return {Kind::ArgsNotObject, std::move(command)}; }
  static ShellError invalid_args(std::string_view key, std::string_view command, std::string_view reason);
  static ShellError state_not_managed(std::string_view field, std::string_view command);
  // A kind with its fixed sentence, or one whose carried text is `text`.
  static ShellError of(Kind kind) { return {kind, std::string(fixed_text(kind))}; }
  static ShellError with(Kind kind, std::string text) { return {kind, std::move(text)}; }
};

// The display sentence as a JSON string.
OJson to_error_record(const ShellError& error);

}  // namespace tovel::core
