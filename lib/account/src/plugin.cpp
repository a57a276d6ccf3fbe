#include "tovel/account/plugin.hpp"

#include "tovel/account/account_list.hpp"
#include "tovel/account/microsoft_store.hpp"
#include "tovel/account/offline_store.hpp"
#include "tovel/account/yggdrasil_store.hpp"
#include "tovel/folder/data_location.hpp"

namespace tovel::account {

namespace {

using core::CommandOutcome;
using core::Invocation;
using core::Uuid;

const std::filesystem::path& accounts_folder() { return folder::data_location().accounts; }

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

}  // namespace

core::Plugin make_plugin() {
  core::Plugin p{"account", {}, {}, {}};
  p.commands = {
      {"cmd_list_accounts", list_accounts_cmd},        {"cmd_save_skin", save_skin_cmd},
      {"cmd_microsoft_get_account", microsoft_get},    {"cmd_microsoft_delete_account", microsoft_delete},
      {"cmd_microsoft_add_account", microsoft_add},    {"cmd_microsoft_update_account", microsoft_update},
      {"cmd_offline_add_account", offline_add},        {"cmd_offline_delete_account", offline_delete},
      {"cmd_offline_update_account", offline_update},  {"cmd_offline_get_account", offline_get},
      {"cmd_yggdrasil_add_account", yggdrasil_add},    {"cmd_yggdrasil_get_account", yggdrasil_get},
      {"cmd_yggdrasil_list_accounts", yggdrasil_list}, {"cmd_yggdrasil_update_account", yggdrasil_update},
  };
  p.setup = [](core::AppHandle& app) { app.manage<LoginTaskSlot>(); };
  return p;
}

}  // namespace tovel::account
