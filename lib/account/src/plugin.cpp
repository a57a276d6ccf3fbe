/*
 * Exposes the account library as named commands of a plugin. Each handler reads its arguments from
 * the Invocation, calls one library function with the accounts folder, the endpoints or a server
 * address, and turns the result into a CommandOutcome through done() or core::answer. make_plugin
 * binds the handlers to a shared copy of the context and registers the slot that the login task
 * commands need, so its setup has to run before those two are used.
 */
#include "tovel/account/plugin.hpp"

#include "tovel/account/account_list.hpp"
#include "tovel/account/microsoft_store.hpp"
#include "tovel/account/offline_store.hpp"
#include "tovel/account/yggdrasil_client.hpp"
#include "tovel/account/yggdrasil_store.hpp"
#include "tovel/core/command_body.hpp"
#include "tovel/core/endpoints.hpp"
#include "tovel/core/error.hpp"

namespace tovel::account {

namespace {

using core::CommandOutcome;
using core::Invocation;
using core::Uuid;

// Built anew for each command from the endpoints and the accounts folder. The remaining members of
// SignInContext, its clock among them, keep their defaults.
SignInContext sign_in(const folder::Context& ctx) { return SignInContext{ctx.endpoints, ctx.location.accounts}; }

// Success without a value is answered with JSON null. This overload is needed because the template
// below dereferences the result, which a void result does not allow.
CommandOutcome done(const AccountResult<void>& r) {
  if (!r) return core::reject(r.error());
  return core::OJson(nullptr);
}

template <class T>
CommandOutcome done(const AccountResult<T>& r) {
  // An error becomes a rejection of the command, so library failures reach the caller as data and
  // not as exceptions.
  if (!r) return core::reject(r.error());
  return core::answer(*r);
}

// Skips done() because list_accounts has its result wrapped directly; this handler has no
// rejection path of its own.
CommandOutcome list_accounts_cmd(const folder::Context& ctx, Invocation&) {
  return core::answer(list_accounts(ctx.location.accounts));
}

// The names after the lambda belong to its parameters by position: "base64SkinUrl" fills url and
// "path" fills path. The same holds for the other with_args calls, where swapping two names of the
// same type would still compile.
CommandOutcome save_skin_cmd(const folder::Context&, Invocation& inv) {
  return inv.with_args<std::string, std::string>(
      [](std::string url, std::string path) { return done(save_skin(url, path)); }, "base64SkinUrl", "path");
}

CommandOutcome microsoft_get(const folder::Context& ctx, Invocation& inv) {
  return inv.with_args<Uuid>([&](Uuid id) { return done(get_microsoft_account(ctx.location.accounts, id)); }, "uuid");
}

CommandOutcome microsoft_delete(const folder::Context& ctx, Invocation& inv) {
  return inv.with_args<Uuid>([&](Uuid id) { return done(delete_microsoft_account(ctx.location.accounts, id)); },
                             "uuid");
}

CommandOutcome microsoft_add(const folder::Context& ctx, Invocation& inv) {
  return inv.with_args<MicrosoftAccount>(
      [&](MicrosoftAccount a) { return done(add_microsoft_account(ctx.location.accounts, std::move(a))); }, "account");
}

// The UUID of the entry to change comes as an argument of its own, beside the new account data.
CommandOutcome microsoft_update(const folder::Context& ctx, Invocation& inv) {
  return inv.with_args<Uuid, MicrosoftAccount>(
      [&](Uuid id, MicrosoftAccount a) { return done(update_microsoft_account(ctx.location.accounts, id, a)); }, "uuid",
      "account");
}

// Takes name and UUID and not a whole account, so optional account data cannot be given when
// adding.
CommandOutcome offline_add(const folder::Context& ctx, Invocation& inv) {
  return inv.with_args<std::string, Uuid>(
      [&](std::string name, Uuid id) { return done(add_offline_account(ctx.location.accounts, std::move(name), id)); },
      "name", "uuid");
}

CommandOutcome offline_delete(const folder::Context& ctx, Invocation& inv) {
  return inv.with_args<Uuid>([&](Uuid id) { return done(delete_offline_account(ctx.location.accounts, id)); }, "uuid");
}

// Needs no separate UUID, since the store uses the one inside the account.
CommandOutcome offline_update(const folder::Context& ctx, Invocation& inv) {
  return inv.with_args<OfflineAccount>(
      [&](OfflineAccount a) { return done(update_offline_account(ctx.location.accounts, a)); }, "account");
}

CommandOutcome offline_get(const folder::Context& ctx, Invocation& inv) {
  return inv.with_args<Uuid>([&](Uuid id) { return done(get_offline_account(ctx.location.accounts, id)); }, "uuid");
}

CommandOutcome yggdrasil_add(const folder::Context& ctx, Invocation& inv) {
  return inv.with_args<YggdrasilAccount>(
      [&](YggdrasilAccount a) { return done(add_yggdrasil_account(ctx.location.accounts, std::move(a))); }, "account");
}

// Yggdrasil entries are looked up by an "accountKey", not by "uuid" as in the other two stores;
// callers must pass the key that belongs to the store.
CommandOutcome yggdrasil_get(const folder::Context& ctx, Invocation& inv) {
  return inv.with_args<Uuid>([&](Uuid key) { return done(get_yggdrasil_account(ctx.location.accounts, key)); },
                             "accountKey");
}

// Goes through done(), so a store that cannot be loaded rejects the command.
CommandOutcome yggdrasil_list(const folder::Context& ctx, Invocation&) {
  return done(load_yggdrasil_accounts(ctx.location.accounts));
}

CommandOutcome yggdrasil_update(const folder::Context& ctx, Invocation& inv) {
  return inv.with_args<Uuid, YggdrasilAccount>(
      [&](Uuid key, YggdrasilAccount a) { return done(update_yggdrasil_account(ctx.location.accounts, key, a)); },
      "accountKey", "account");
}

// Returns the token pair and stores nothing. The caller goes on with the auth flow command and
// then the add command to keep the account.
CommandOutcome microsoft_redeem(const folder::Context& ctx, Invocation& inv) {
  return inv.with_args<std::string>([&](std::string code) { return done(redeem_access_token(sign_in(ctx), code)); },
                                    "code");
}

CommandOutcome microsoft_auth_flow(const folder::Context& ctx, Invocation& inv) {
  return inv.with_args<std::string, std::string>(
      [&](std::string access, std::string refresh) {
        // No channel and no stop token are passed, so progress is not reported to the caller and
        // the command offers no way to cancel the chain. The spawned login takes a channel for
        // that purpose.
        return done(access_token_auth_flow(sign_in(ctx), access, refresh));
      },
      "accessToken", "refreshToken");
}

// Works on an account already in the store, found by its UUID; the caller does not handle its
// refresh token.
CommandOutcome microsoft_refresh(const folder::Context& ctx, Invocation& inv) {
  return inv.with_args<Uuid, bool>(
      [&](Uuid id, bool force) { return done(refresh_microsoft_account(sign_in(ctx), id, force)); }, "uuid",
      "forceRefresh");
}

// Passes the endpoints alone, since no request is made and neither clock nor folder is needed.
CommandOutcome microsoft_browser_sign_in(const folder::Context& ctx, Invocation&) {
  return done(browser_sign_in(ctx.endpoints));
}

CommandOutcome microsoft_request_device_code(const folder::Context& ctx, Invocation&) {
  return done(request_device_code(sign_in(ctx)));
}

// One command is one poll. The caller repeats it with the same device code and reads the status; a
// pending sign-in comes back as an answer, not as a rejection.
CommandOutcome microsoft_poll_device_code(const folder::Context& ctx, Invocation& inv) {
  return inv.with_args<std::string>(
      [&](std::string device_code) { return done(poll_device_code(sign_in(ctx), device_code)); }, "deviceCode");
}

// Reads its inputs one by one instead of through with_args, because besides a plain argument it
// needs a channel and shared state. All three are fetched before the login is spawned, so a bad
// call starts nothing.
CommandOutcome spawn_login(const folder::Context& ctx, Invocation& inv) {
  // The code is optional: a call without one is valid, and the empty value is passed on to
  // spawn_microsoft_login.
  auto code = inv.arg<std::optional<std::string>>("code");
  TOVEL_TRY(code);
  auto channel = inv.channel("channel");
  TOVEL_TRY(channel);
  auto slot = inv.state<LoginTaskSlot>("login_task");
  TOVEL_TRY(slot);
  // `slot` is a result that holds a pointer-like handle, hence the two dereferences. The slot is
  // the app-wide one, which is how cancel_login can reach the task later.
  return done(spawn_microsoft_login(sign_in(ctx), **slot, *code, *channel));
}

// Must fetch the same LoginTaskSlot type as spawn_login; a slot of its own would leave the running
// task untouched.
CommandOutcome cancel_login(const folder::Context&, Invocation& inv) {
  auto slot = inv.state<LoginTaskSlot>("login_task");
  TOVEL_TRY(slot);
  cancel_microsoft_login(**slot);
  // The answer is null whether or not a login was running, so callers learn nothing about that
  // from it.
  return core::OJson(nullptr);
}

// From here on the handlers that talk to a Yggdrasil server leave the context unused: the server
// root comes with the call or inside the account, not from the configured endpoints.
CommandOutcome yggdrasil_server_info(const folder::Context&, Invocation& inv) {
  return inv.with_args<std::string>([](std::string root) { return done(get_yggdrasil_server_info(root)); }, "apiRoot");
}

CommandOutcome yggdrasil_authenticate(const folder::Context&, Invocation& inv) {
  return inv.with_args<std::string, std::string, std::string>(
      [](std::string root, std::string username, std::string password) {
        // The result goes back to the caller and is not saved here; keeping the account takes the
        // add command.
        return done(authenticate_yggdrasil_account(root, username, password));
      },
      "apiRoot", "username", "password");
}

CommandOutcome yggdrasil_validate(const folder::Context&, Invocation& inv) {
  return inv.with_args<YggdrasilAccount>([](YggdrasilAccount a) { return done(validate_yggdrasil_account(a)); },
                                         "account");
}

// Takes the whole account and returns the outcome without touching the store, so the caller has to
// send the update command to keep renewed data.
CommandOutcome yggdrasil_refresh(const folder::Context&, Invocation& inv) {
  return inv.with_args<YggdrasilAccount>([](YggdrasilAccount a) { return done(refresh_yggdrasil_account(a)); },
                                         "account");
}

CommandOutcome yggdrasil_invalidate(const folder::Context&, Invocation& inv) {
  return inv.with_args<std::string, std::string, std::string>(
      [](std::string root, std::string access, std::string client) {
        // Takes the bare root and both tokens, not an account, and leaves any stored entry in
        // place. Removing that is the job of the delete command.
        return done(invalidate_token(root, access, client));
      },
      "apiRoot", "accessToken", "clientToken");
}

CommandOutcome yggdrasil_profile(const folder::Context&, Invocation& inv) {
  return inv.with_args<std::string, Uuid>(
      [](std::string root, Uuid id) { return done(fetch_yggdrasil_profile(root, id)); }, "apiRoot", "uuid");
}

// Looks up several profiles with one command; the whole list of UUIDs is handed to the library in
// a single call.
CommandOutcome yggdrasil_profiles(const folder::Context&, Invocation& inv) {
  return inv.with_args<std::string, std::vector<Uuid>>(
      [](std::string root, std::vector<Uuid> ids) { return done(fetch_yggdrasil_profiles(root, ids)); }, "apiRoot",
      "uuids");
}

// Takes the full account where the other two stores need just a UUID.
CommandOutcome yggdrasil_delete(const folder::Context& ctx, Invocation& inv) {
  return inv.with_args<YggdrasilAccount>(
      [&](YggdrasilAccount a) { return done(delete_yggdrasil_account(ctx.location.accounts, a)); }, "account");
}

}  // namespace

// The names in the table are what callers use to reach a command, so renaming one breaks them
// without a compile error. A new handler has no effect until it is listed here.
core::Plugin make_plugin(const folder::Context& context) {
  core::Plugin p{"account", {}, {}, {}};
  // One const copy is shared by all handlers. It is owned by shared_ptr because the commands may
  // be called after the caller's `context` is gone.
  auto ctx = std::make_shared<const folder::Context>(context);
  p.commands = {
      {"cmd_list_accounts", folder::with_context(ctx, list_accounts_cmd)},
      {"cmd_save_skin", folder::with_context(ctx, save_skin_cmd)},
      {"cmd_microsoft_get_account", folder::with_context(ctx, microsoft_get)},
      {"cmd_microsoft_delete_account", folder::with_context(ctx, microsoft_delete)},
      {"cmd_microsoft_add_account", folder::with_context(ctx, microsoft_add)},
      {"cmd_microsoft_update_account", folder::with_context(ctx, microsoft_update)},
      {"cmd_microsoft_redeem_access_token", folder::with_context(ctx, microsoft_redeem)},
      {"cmd_microsoft_access_token_auth_flow", folder::with_context(ctx, microsoft_auth_flow)},
      {"cmd_microsoft_refresh_account", folder::with_context(ctx, microsoft_refresh)},
      {"cmd_microsoft_request_device_code", folder::with_context(ctx, microsoft_request_device_code)},
      {"cmd_microsoft_get_browser_sign_in", folder::with_context(ctx, microsoft_browser_sign_in)},
      {"cmd_microsoft_poll_device_code", folder::with_context(ctx, microsoft_poll_device_code)},
      {"cmd_spawn_microsoft_login_task", folder::with_context(ctx, spawn_login)},
      {"cmd_cancel_microsoft_login_task", folder::with_context(ctx, cancel_login)},
      {"cmd_offline_add_account", folder::with_context(ctx, offline_add)},
      {"cmd_offline_delete_account", folder::with_context(ctx, offline_delete)},
      {"cmd_offline_update_account", folder::with_context(ctx, offline_update)},
      {"cmd_offline_get_account", folder::with_context(ctx, offline_get)},
      {"cmd_yggdrasil_get_server_info", folder::with_context(ctx, yggdrasil_server_info)},
      {"cmd_yggdrasil_authenticate_account", folder::with_context(ctx, yggdrasil_authenticate)},
      {"cmd_yggdrasil_validate_account", folder::with_context(ctx, yggdrasil_validate)},
      {"cmd_yggdrasil_refresh_account", folder::with_context(ctx, yggdrasil_refresh)},
      {"cmd_yggdrasil_invalidate_account", folder::with_context(ctx, yggdrasil_invalidate)},
      {"cmd_yggdrasil_get_profile", folder::with_context(ctx, yggdrasil_profile)},
      {"cmd_yggdrasil_get_profiles", folder::with_context(ctx, yggdrasil_profiles)},
      {"cmd_yggdrasil_add_account", folder::with_context(ctx, yggdrasil_add)},
      {"cmd_yggdrasil_delete_account", folder::with_context(ctx, yggdrasil_delete)},
      {"cmd_yggdrasil_get_account", folder::with_context(ctx, yggdrasil_get)},
      {"cmd_yggdrasil_list_accounts", folder::with_context(ctx, yggdrasil_list)},
      {"cmd_yggdrasil_update_account", folder::with_context(ctx, yggdrasil_update)},
  };
  // Creates the login slot once per app. spawn_login and cancel_login fetch it from the app state,
  // and this is where it gets there.
  p.setup = [](core::AppHandle& app) { app.manage<LoginTaskSlot>(); };
  return p;
}

}  // namespace tovel::account
