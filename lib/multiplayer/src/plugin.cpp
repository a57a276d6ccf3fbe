#include "tovel/multiplayer/plugin.hpp"

#include "tovel/core/log.hpp"
#include "tovel/folder/data_location.hpp"
#include "tovel/multiplayer/session.hpp"

namespace tovel::multiplayer {

namespace {

using core::CommandOutcome;
using core::Invocation;
using core::OJson;

// The argument values a command needs, or the shell's answer for a bad one.
#define TRY_ARG(var, expr)                                  \
  auto var = (expr);                                        \
  if (!var) return std::unexpected(std::move(var.error()))

std::filesystem::path library_data_dir() { return folder::data_location().runtime / "tovel-varnel"; }

std::expected<std::shared_ptr<PluginState>, OJson> plugin_state(Invocation& inv) {
  return inv.state<PluginState>("state");
}

// Runs `body` with the plugin's session, created when needed.
template <class F>
CommandOutcome with_session(Invocation& inv, F&& body) {
  TRY_ARG(state, plugin_state(inv));
  auto session = ensure_varnel_session(inv.app(), **state);
  if (!session) return core::reject(session.error());
  return body(**session);
}

template <class T>
CommandOutcome answer_or_reject(const std::expected<T, Error>& result) {
  if (!result) return core::reject(result.error());
  if constexpr (std::is_void_v<T>) {
    return OJson(nullptr);
  } else {
    return core::answer(*result);
  }
}

CommandOutcome spawn_download_library_task(Invocation& inv) {
  TRY_ARG(state, plugin_state(inv));
  TRY_ARG(channel, inv.channel("channel"));
  return answer_or_reject(run_library_download_job((*state)->downloads, (*state)->library, *channel));
}

CommandOutcome cancel_download_library_task(Invocation& inv) {
  TRY_ARG(state, plugin_state(inv));
  (*state)->downloads.cancel();
  return OJson(nullptr);
}

CommandOutcome check_library_valid(Invocation&) {
  return answer_or_reject(verify_library(varnel_library(folder::data_location().runtime, core::endpoints())));
}

CommandOutcome create_room(Invocation& inv) {
  TRY_ARG(player, inv.arg<std::optional<std::string>>("playerName"));
  TRY_ARG(code, inv.arg<std::optional<std::string>>("roomCode"));
  return with_session(inv, [&](const VarnelSession& session) {
    if (*player) {
      log::info("multiplayer::varnel", "Creating room with player name: {}", **player);
    } else {
      log::info("multiplayer::varnel", "Creating room without player name");
    }
    return answer_or_reject(varnel_create_room(session, *player, *code));
  });
}

CommandOutcome join_room(Invocation& inv) {
  TRY_ARG(code, inv.arg<std::string>("roomCode"));
  TRY_ARG(player, inv.arg<std::optional<std::string>>("playerName"));
  return with_session(inv, [&](const VarnelSession& session) {
    if (*player) {
      log::info("multiplayer::varnel", "Joining room with player name: {}", **player);
    } else {
      log::info("multiplayer::varnel", "Joining room without player name");
    }
    return answer_or_reject(varnel_join_room(session, *code, *player));
  });
}

CommandOutcome leave_room(Invocation& inv) {
  return with_session(inv, [&](const VarnelSession& session) {
    log::info("multiplayer::varnel", "Reset to waiting");
    return answer_or_reject(varnel_reset_to_waiting(session));
  });
}

CommandOutcome get_session_state(Invocation& inv) {
  return with_session(inv, [](const VarnelSession& session) { return answer_or_reject(varnel_get_state(session)); });
}

CommandOutcome query_peers(Invocation& inv) {
  return with_session(inv, [](const VarnelSession& session) { return answer_or_reject(varnel_query_peers(session)); });
}

CommandOutcome recent_logs(Invocation& inv) {
  TRY_ARG(limit, inv.arg<std::optional<std::uint32_t>>("limit"));
  return with_session(inv, [&](const VarnelSession& session) {
    return answer_or_reject(varnel_recent_logs(session, limit->value_or(100)));
  });
}

CommandOutcome room_code_is_valid(Invocation& inv) {
  TRY_ARG(code, inv.arg<std::string>("roomCode"));
  return with_session(inv, [&](const VarnelSession& session) -> CommandOutcome {
    return OJson(varnel_room_code_is_valid(session, *code));
  });
}

CommandOutcome version(Invocation& inv) {
  return with_session(inv, [](const VarnelSession& session) -> CommandOutcome { return OJson(varnel_version(session)); });
}

CommandOutcome configure(Invocation& inv) {
  TRY_ARG(nodes, inv.arg<std::optional<std::vector<std::string>>>("publicNodes"));
  TRY_ARG(dir, inv.arg<std::optional<std::string>>("dataDir"));
  TRY_ARG(motd, inv.arg<std::optional<std::string>>("motd"));
  return with_session(inv, [&](const VarnelSession& session) {
    std::filesystem::path data_dir = *dir ? std::filesystem::path(**dir) : library_data_dir();
    return answer_or_reject(varnel_configure(session, nodes->value_or(std::vector<std::string>{}), data_dir, *motd));
  });
}

}  // namespace

core::Plugin make_plugin() {
  core::Plugin p{"multiplayer", {}, {}, {}};
  p.commands = {
      {"cmd_spawn_download_library_task", spawn_download_library_task},
      {"cmd_cancel_download_library_task", cancel_download_library_task},
      {"cmd_check_library_valid", check_library_valid},
      {"cmd_create_room", create_room},
      {"cmd_join_room", join_room},
      {"cmd_leave_room", leave_room},
      {"cmd_get_session_state", get_session_state},
      {"cmd_query_peers", query_peers},
      {"cmd_recent_logs", recent_logs},
      {"cmd_room_code_is_valid", room_code_is_valid},
      {"cmd_version", version},
      {"cmd_configure", configure},
  };
  p.setup = [](core::AppHandle& app) {
    app.manage<PluginState>(varnel_library(folder::data_location().runtime, core::endpoints()), library_data_dir());
  };
  p.on_event = [](core::AppHandle& app, core::RunEvent event) {
    if (event != core::RunEvent::ExitRequested && event != core::RunEvent::Exit) return;
    auto state = app.try_state<PluginState>();
    if (!state) {
      std::fputs("state() called before manage() for tovel::multiplayer::PluginState\n", stderr);
      std::abort();
    }
    shutdown_multiplayer(*state);
  };
  return p;
}

}  // namespace tovel::multiplayer
