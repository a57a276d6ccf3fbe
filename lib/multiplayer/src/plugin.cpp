/*
 * Offers the rooms library as commands and ties its state to the application's life. Setup stores
 * one PluginState in the application; the download commands use it directly, while the room
 * commands go through a helper that creates the session on first use. Results that can fail become
 * rejections on the way out. At exit the event handler shuts down that same state, so setup must
 * have run before.
 */
#include "tovel/multiplayer/plugin.hpp"

#include "tovel/core/command_body.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/log.hpp"
#include "tovel/multiplayer/session.hpp"

namespace tovel::multiplayer {

namespace {

using core::CommandOutcome;
using core::Invocation;
using core::OJson;

// Where the rooms library keeps its own data unless the page names a folder.
std::filesystem::path library_data_dir(const folder::Context& context) {
  return context.location.runtime / "tovel-varnel";
}

// The error is already JSON, unlike an Error, which still has to go through core::reject.
std::expected<std::shared_ptr<PluginState>, OJson> plugin_state(Invocation& inv) {
  return inv.state<PluginState>("state");
}

// Runs `body` with the plugin's session, created when needed.
template <class F>
CommandOutcome with_session(Invocation& inv, F&& body) {
  TOVEL_TRY_ASSIGN(auto state, plugin_state(inv));
  // Creating a session loads the library, so a missing or broken file rejects here and body does
  // not run. The local shared pointer keeps the session object alive until body returns, even if
  // the state drops its own reference meanwhile.
  auto session = ensure_varnel_session(inv.app(), *state);
  if (!session) return core::reject(session.error());
  return body(**session);
}

template <class T>
CommandOutcome answer_or_reject(const std::expected<T, Error>& result) {
  if (!result) return core::reject(result.error());
  // A void result has no value to hand to core::answer, so success becomes JSON null.
  if constexpr (std::is_void_v<T>) {
    return OJson(nullptr);
  } else {
    return core::answer(*result);
  }
}

CommandOutcome spawn_download_library_task(Invocation& inv) {
  TOVEL_TRY_ASSIGN(auto state, plugin_state(inv));
  TOVEL_TRY_ASSIGN(auto channel, inv.channel("channel"));
  // The command's outcome is the job's result, so it stays open until the job ends; progress goes
  // over the channel meanwhile.
  return answer_or_reject(run_library_download_job(state->downloads, state->library, channel));
}

CommandOutcome cancel_download_library_task(Invocation& inv) {
  TOVEL_TRY_ASSIGN(auto state, plugin_state(inv));
  // Resolves with null even when nothing is running. Aborted is reported by the spawn command
  // whose download was stopped, not here.
  state->downloads.cancel();
  return OJson(nullptr);
}

CommandOutcome check_library_valid(const folder::Context& context) {
  // Hashes the file without loading it, so neither state nor session is needed. The descriptor
  // comes from the same folder and endpoints as in setup, and so names the file a session would
  // load.
  return answer_or_reject(verify_library(varnel_library(context.location.runtime, context.endpoints)));
}

CommandOutcome create_room(Invocation& inv) {
  using Name = std::optional<std::string>;
  // Both arguments have the same type and are matched to the names by position, so swapping either
  // list would still compile and exchange the player with the code.
  return inv.with_args<Name, Name>(
      [&](const Name& player, const Name& code) {
        return with_session(inv, [&](const VarnelSession& session) {
          if (player) {
            log::info("multiplayer::varnel", "Creating room with player name: {}", *player);
          } else {
            log::info("multiplayer::varnel", "Creating room without player name");
          }
          return answer_or_reject(varnel_create_room(session, player, code));
        });
      },
      "playerName", "roomCode");
}

CommandOutcome join_room(Invocation& inv) {
  // The order is the reverse of create_room: the required room code comes first, then the optional
  // player.
  return inv.with_args<std::string, std::optional<std::string>>(
      [&](const std::string& code, const std::optional<std::string>& player) {
        return with_session(inv, [&](const VarnelSession& session) {
          if (player) {
            log::info("multiplayer::varnel", "Joining room with player name: {}", *player);
          } else {
            log::info("multiplayer::varnel", "Joining room without player name");
          }
          return answer_or_reject(varnel_join_room(session, code, player));
        });
      },
      "roomCode", "playerName");
}

// Goes through the session like the rest, so leaving with no live session creates one first.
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
  return inv.with_args<std::optional<std::uint32_t>>(
      [&](std::optional<std::uint32_t> limit) {
        return with_session(inv, [&](const VarnelSession& session) {
          // Only an absent limit becomes 100; a limit of 0 is passed on as 0.
          return answer_or_reject(varnel_recent_logs(session, limit.value_or(100)));
        });
      },
      "limit");
}

CommandOutcome room_code_is_valid(Invocation& inv) {
  return inv.with_args<std::string>(
      [&](const std::string& code) {
        return with_session(inv, [&](const VarnelSession& session) -> CommandOutcome {
          // A missing library function or a NUL in the code answers false; a rejection means that
          // the arguments or the session failed.
          return OJson(varnel_room_code_is_valid(session, code));
        });
      },
      "roomCode");
}

CommandOutcome version(Invocation& inv) {
  return with_session(inv,
                      [](const VarnelSession& session) -> CommandOutcome { return OJson(varnel_version(session)); });
}

CommandOutcome configure(const folder::Context& context, Invocation& inv) {
  using Nodes = std::optional<std::vector<std::string>>;
  using Text = std::optional<std::string>;
  return inv.with_args<Nodes, Text, Text>(
      [&](const Nodes& nodes, const Text& dir, const Text& motd) {
        return with_session(inv, [&](const VarnelSession& session) {
          // The session was already configured with the default folder when it was created, so
          // this replaces those settings. An absent folder falls back to that default and absent
          // nodes to an empty list, while an absent motd is passed on as absent.
          std::filesystem::path data_dir = dir ? std::filesystem::path(*dir) : library_data_dir(context);
          return answer_or_reject(
              varnel_configure(session, nodes.value_or(std::vector<std::string>{}), data_dir, motd));
        });
      },
      "publicNodes", "dataDir", "motd");
}

}  // namespace

core::Plugin make_plugin(const folder::Context& context) {
  core::Plugin p{"multiplayer", {}, {}, {}};
  // The handlers run long after this call, so they share a copy instead of keeping the caller's
  // reference.
  auto ctx = std::make_shared<const folder::Context>(context);
  p.commands = {
      {"cmd_spawn_download_library_task", spawn_download_library_task},
      {"cmd_cancel_download_library_task", cancel_download_library_task},
      {"cmd_check_library_valid", [ctx](Invocation&) { return check_library_valid(*ctx); }},
      {"cmd_create_room", create_room},
      {"cmd_join_room", join_room},
      {"cmd_leave_room", leave_room},
      {"cmd_get_session_state", get_session_state},
      {"cmd_query_peers", query_peers},
      {"cmd_recent_logs", recent_logs},
      {"cmd_room_code_is_valid", room_code_is_valid},
      {"cmd_version", version},
      {"cmd_configure", folder::with_context(ctx, configure)},
  };
  p.setup = [ctx](core::AppHandle& app) {
    // Only the descriptor and folder are stored; the library is not loaded here, so the
    // application can start before it has been downloaded.
    app.manage<PluginState>(varnel_library(ctx->location.runtime, ctx->endpoints), library_data_dir(*ctx));
  };
  p.on_event = [](core::AppHandle& app, core::RunEvent event) {
    // Both exit events pass, so shutdown_multiplayer can be called twice for one state and has to
    // accept that.
    if (event != core::RunEvent::ExitRequested && event != core::RunEvent::Exit) return;
    auto state = app.try_state<PluginState>();
    // Missing state at exit means that setup never ran, which is treated as a programming error
    // and ends the process.
    if (!state) {
      std::fputs("state() called before manage() for tovel::multiplayer::PluginState\n", stderr);
      std::abort();
    }
    shutdown_multiplayer(*state);
  };
  return p;
}

}  // namespace tovel::multiplayer
