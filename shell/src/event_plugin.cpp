// `event`: the pages' subscriptions, and events a page sends to every page.

#include <algorithm>
#include <cctype>

#include "desktop_commands.hpp"
#include "tovel/core/command_body.hpp"

namespace tovel::shell::detail {

namespace {

using core::CommandOutcome;
using core::Invocation;
using core::OJson;

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

CommandOutcome listen(Invocation& inv) {
  return inv.with_args<std::string, std::uint64_t>(
      [&](std::string name, std::uint64_t handler) -> CommandOutcome {
        if (!valid_event_name(name)) return fail(ShellErrorKind::InvalidEventName, name);
        desktop_of(inv.app())->listeners->listen(handler, name);
        return OJson(handler);
      },
      "event", "handler");
}

CommandOutcome unlisten(Invocation& inv) {
  return inv.with_args<std::uint64_t>(
      [&](std::uint64_t id) -> CommandOutcome {
        desktop_of(inv.app())->listeners->unlisten(id);
        return OJson(nullptr);
      },
      "eventId");
}

// The payload goes on with its keys in the order the page wrote them.
CommandOutcome emit(Invocation& inv) {
  return inv.with_args<std::string, std::optional<OJson>>(
      [&](std::string name, std::optional<OJson> payload) -> CommandOutcome {
        if (!valid_event_name(name)) return fail(ShellErrorKind::InvalidEventName, name);
        // One window: an event for any target reaches the page.
        inv.app().emit(name, payload.value_or(OJson(nullptr)));
        return OJson(nullptr);
      },
      "event", "payload");
}

}  // namespace

core::Plugin make_event_plugin() {
  core::Plugin event{"event", {}, {}, {}};
  event.setup = [](core::AppHandle& a) { desktop_of(a); };
  event.commands.emplace_back("listen", listen);
  event.commands.emplace_back("unlisten", unlisten);
  event.commands.emplace_back("emit", emit);
  event.commands.emplace_back("emit_to", emit);
  return event;
}

}  // namespace tovel::shell::detail
