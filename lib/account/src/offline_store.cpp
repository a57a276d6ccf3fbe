/*
 * Keeps offline accounts in offline.json in the accounts folder, keyed by the account's own UUID.
 * As with the Microsoft accounts, each call makes its own KeyedStore and nothing is cached here.
 */
#include "tovel/account/offline_store.hpp"

#include "keyed_store.hpp"

namespace tovel::account {

namespace fs = std::filesystem;

namespace {

struct AccountUuid {
  // The key sits on the account itself, not in a nested profile. The reference lives no longer
  // than the account.
  const core::Uuid& operator()(const OfflineAccount& a) const { return a.uuid; }
};

detail::KeyedStore<OfflineAccount, AccountUuid> store(const fs::path& folder) {
  // Both options are off, so loading is not asked to create the folder.
  return {folder, {"offline.json", /*creates_folder_on_load=*/false, /*pretty=*/false}};
}

}  // namespace

fs::path offline_store_path(const fs::path& accounts_folder) { return store(accounts_folder).file(); }

AccountResult<std::vector<OfflineAccount>> load_offline_accounts(const fs::path& accounts_folder) {
  return store(accounts_folder).load();
}

AccountResult<void> save_offline_accounts(const fs::path& accounts_folder,
                                          const std::vector<OfflineAccount>& accounts) {
  return store(accounts_folder).save(accounts);
}

AccountResult<void> add_offline_account(const fs::path& accounts_folder, std::string name, const core::Uuid& uuid) {
  // A new account starts with its third member empty; update_offline_account can supply it later.
  return store(accounts_folder).put(OfflineAccount{std::move(name), uuid, std::nullopt});
}

AccountResult<void> delete_offline_account(const fs::path& accounts_folder, const core::Uuid& uuid) {
  return store(accounts_folder).erase(uuid);
}

AccountResult<void> update_offline_account(const fs::path& accounts_folder, const OfflineAccount& account) {
  // The key is taken from the account, so an update cannot move an entry to another UUID; that
  // takes a delete and an add.
  return store(accounts_folder).update(account.uuid, account);
}

AccountResult<OfflineAccount> get_offline_account(const fs::path& accounts_folder, const core::Uuid& uuid) {
  return store(accounts_folder).get(uuid);
}

}  // namespace tovel::account
