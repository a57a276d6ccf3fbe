#include "tovel/account/plugin.hpp"

#include "tovel/account/account_list.hpp"
#include "tovel/account/microsoft_store.hpp"
#include "tovel/account/offline_store.hpp"
#include "tovel/account/yggdrasil_client.hpp"
#include "tovel/account/yggdrasil_store.hpp"
#include "tovel/core/endpoints.hpp"
#include "tovel/core/error.hpp"
#include "tovel/folder/data_location.hpp"

namespace tovel::account {

namespace {

using core::CommandOutcome;
using core::Invocation;
using core::Uuid;

const std::filesystem::path& accounts_folder() { return folder::data_location().accounts; }

SignInContext sign_in() { return SignInContext{core::endpoints(), accounts_folder()}; }

CommandOutcome done(const AccountResult<void>& r) {
  if (!r) return core::reject(r.error());
  return core::OJson(nullptr);
}

template <class T>
CommandOutcome done(const AccountResult<T>& r) {
  if (!r) return core::reject(r.error());
  return core::answer(*r);
}

CommandOutcome list_accounts_cmd(Invocation&) { return core::answer(list_accounts(accounts_folder())); }

CommandOutcome save_skin_cmd(Invocation& inv) {
  return inv.with_args<std::string, std::string>(
      [](std::string url, std::string path) { return done(save_skin(url, path)); }, "base64SkinUrl", "path");
}

CommandOutcome microsoft_get(Invocation& inv) {
  return inv.with_args<Uuid>([](Uuid id) { return done(get_microsoft_account(accounts_folder(), id)); }, "uuid");
}

CommandOutcome microsoft_delete(Invocation& inv) {
  return inv.with_args<Uuid>([](Uuid id) { return done(delete_microsoft_account(accounts_folder(), id)); }, "uuid");
}

CommandOutcome microsoft_add(Invocation& inv) {
  return inv.with_args<MicrosoftAccount>(
      [](MicrosoftAccount a) { return done(add_microsoft_account(accounts_folder(), std::move(a))); }, "account");
}

CommandOutcome microsoft_update(Invocation& inv) {
  return inv.with_args<Uuid, MicrosoftAccount>(
      [](Uuid id, MicrosoftAccount a) { return done(update_microsoft_account(accounts_folder(), id, a)); }, "uuid",
      "account");
}

CommandOutcome offline_add(Invocation& inv) {
  return inv.with_args<std::string, Uuid>(
      [](std::string name, Uuid id) { return done(add_offline_account(accounts_folder(), std::move(name), id)); },
      "name", "uuid");
}

CommandOutcome offline_delete(Invocation& inv) {
  return inv.with_args<Uuid>([](Uuid id) { return done(delete_offline_account(accounts_folder(), id)); }, "uuid");
}

CommandOutcome offline_update(Invocation& inv) {
  return inv.with_args<OfflineAccount>(
      [](OfflineAccount a) { return done(update_offline_account(accounts_folder(), a)); }, "account");
}

CommandOutcome offline_get(Invocation& inv) {
  return inv.with_args<Uuid>([](Uuid id) { return done(get_offline_account(accounts_folder(), id)); }, "uuid");
}

CommandOutcome yggdrasil_add(Invocation& inv) {
  return inv.with_args<YggdrasilAccount>(
      [](YggdrasilAccount a) { return done(add_yggdrasil_account(accounts_folder(), std::move(a))); }, "account");
}

CommandOutcome yggdrasil_get(Invocation& inv) {
  return inv.with_args<Uuid>([](Uuid key) { return done(get_yggdrasil_account(accounts_folder(), key)); },
                             "accountKey");
}

CommandOutcome yggdrasil_list(Invocation&) { return done(load_yggdrasil_accounts(accounts_folder())); }

CommandOutcome yggdrasil_update(Invocation& inv) {
  return inv.with_args<Uuid, YggdrasilAccount>(
      [](Uuid key, YggdrasilAccount a) { return done(update_yggdrasil_account(accounts_folder(), key, a)); },
      "accountKey", "account");
}

CommandOutcome microsoft_redeem(Invocation& inv) {
  return inv.with_args<std::string>([](std::string code) { return done(redeem_access_token(sign_in(), code)); },
                                    "code");
}

CommandOutcome microsoft_auth_flow(Invocation& inv) {
  return inv.with_args<std::string, std::string>(
      [](std::string access, std::string refresh) { return done(access_token_auth_flow(sign_in(), access, refresh)); },
      "accessToken", "refreshToken");
}

CommandOutcome microsoft_refresh(Invocation& inv) {
  return inv.with_args<Uuid, bool>(
      [](Uuid id, bool force) { return done(refresh_microsoft_account(sign_in(), id, force)); }, "uuid",
      "forceRefresh");
}

CommandOutcome microsoft_browser_sign_in(Invocation&) { return done(browser_sign_in(core::endpoints())); }

CommandOutcome microsoft_request_device_code(Invocation&) { return done(request_device_code(sign_in())); }

CommandOutcome microsoft_poll_device_code(Invocation& inv) {
  return inv.with_args<std::string>(
      [](std::string device_code) { return done(poll_device_code(sign_in(), device_code)); }, "deviceCode");
}

CommandOutcome spawn_login(Invocation& inv) {
  auto code = inv.arg<std::optional<std::string>>("code");
  TOVEL_TRY(code);
  auto channel = inv.channel("channel");
  TOVEL_TRY(channel);
  auto slot = inv.state<LoginTaskSlot>("login_task");
  TOVEL_TRY(slot);
  return done(spawn_microsoft_login(sign_in(), **slot, *code, *channel));
}

CommandOutcome cancel_login(Invocation& inv) {
  auto slot = inv.state<LoginTaskSlot>("login_task");
  TOVEL_TRY(slot);
  cancel_microsoft_login(**slot);
  return core::OJson(nullptr);
}

CommandOutcome yggdrasil_server_info(Invocation& inv) {
  return inv.with_args<std::string>([](std::string root) { return done(get_yggdrasil_server_info(root)); }, "apiRoot");
}

CommandOutcome yggdrasil_authenticate(Invocation& inv) {
  return inv.with_args<std::string, std::string, std::string>(
      [](std::string root, std::string username, std::string password) {
        return done(authenticate_yggdrasil_account(root, username, password));
      },
      "apiRoot", "username", "password");
}

CommandOutcome yggdrasil_validate(Invocation& inv) {
  return inv.with_args<YggdrasilAccount>([](YggdrasilAccount a) { return done(validate_yggdrasil_account(a)); },
                                         "account");
}

CommandOutcome yggdrasil_refresh(Invocation& inv) {
  return inv.with_args<YggdrasilAccount>([](YggdrasilAccount a) { return done(refresh_yggdrasil_account(a)); },
                                         "account");
}

CommandOutcome yggdrasil_invalidate(Invocation& inv) {
  return inv.with_args<std::string, std::string, std::string>(
      [](std::string root, std::string access, std::string client) {
        return done(invalidate_token(root, access, client));
      },
      "apiRoot", "accessToken", "clientToken");
}

CommandOutcome yggdrasil_profile(Invocation& inv) {
  return inv.with_args<std::string, Uuid>(
      [](std::string root, Uuid id) { return done(fetch_yggdrasil_profile(root, id)); }, "apiRoot", "uuid");
}

CommandOutcome yggdrasil_profiles(Invocation& inv) {
  return inv.with_args<std::string, std::vector<Uuid>>(
      [](std::string root, std::vector<Uuid> ids) { return done(fetch_yggdrasil_profiles(root, ids)); }, "apiRoot",
      "uuids");
}

CommandOutcome yggdrasil_delete(Invocation& inv) {
  return inv.with_args<YggdrasilAccount>(
      [](YggdrasilAccount a) { return done(delete_yggdrasil_account(accounts_folder(), a)); }, "account");
}

}  // namespace

core::Plugin make_plugin() {
  core::Plugin p{"account", {}, {}, {}};
  p.commands = {
      {"cmd_list_accounts", list_accounts_cmd},
      {"cmd_save_skin", save_skin_cmd},
      {"cmd_microsoft_get_account", microsoft_get},
      {"cmd_microsoft_delete_account", microsoft_delete},
      {"cmd_microsoft_add_account", microsoft_add},
      {"cmd_microsoft_update_account", microsoft_update},
      {"cmd_microsoft_redeem_access_token", microsoft_redeem},
      {"cmd_microsoft_access_token_auth_flow", microsoft_auth_flow},
      {"cmd_microsoft_refresh_account", microsoft_refresh},
      {"cmd_microsoft_request_device_code", microsoft_request_device_code},
      {"cmd_microsoft_get_browser_sign_in", microsoft_browser_sign_in},
      {"cmd_microsoft_poll_device_code", microsoft_poll_device_code},
      {"cmd_spawn_microsoft_login_task", spawn_login},
      {"cmd_cancel_microsoft_login_task", cancel_login},
      {"cmd_offline_add_account", offline_add},
      {"cmd_offline_delete_account", offline_delete},
      {"cmd_offline_update_account", offline_update},
      {"cmd_offline_get_account", offline_get},
      {"cmd_yggdrasil_get_server_info", yggdrasil_server_info},
      {"cmd_yggdrasil_authenticate_account", yggdrasil_authenticate},
      {"cmd_yggdrasil_validate_account", yggdrasil_validate},
      {"cmd_yggdrasil_refresh_account", yggdrasil_refresh},
      {"cmd_yggdrasil_invalidate_account", yggdrasil_invalidate},
      {"cmd_yggdrasil_get_profile", yggdrasil_profile},
      {"cmd_yggdrasil_get_profiles", yggdrasil_profiles},
      {"cmd_yggdrasil_add_account", yggdrasil_add},
      {"cmd_yggdrasil_delete_account", yggdrasil_delete},
      {"cmd_yggdrasil_get_account", yggdrasil_get},
      {"cmd_yggdrasil_list_accounts", yggdrasil_list},
      {"cmd_yggdrasil_update_account", yggdrasil_update},
  };
  p.setup = [](core::AppHandle& app) { app.manage<LoginTaskSlot>(); };
  return p;
}

}  // namespace tovel::account
