/*
 * Keeps Microsoft accounts in microsoft.json in the accounts folder, keyed by the UUID of the game
 * profile. Every function builds a KeyedStore for the given folder and passes the work to it, so
 * no state is held here between calls.
 */
#include "tovel/account/microsoft_store.hpp"

#include "keyed_store.hpp"

namespace tovel::account {

namespace fs = std::filesystem;

namespace {

struct ProfileUuid {
  // Returns a reference into the account, valid only as long as that account lives.
  const core::Uuid& operator()(const MicrosoftAccount& a) const { return a.profile.uuid; }
};

detail::KeyedStore<MicrosoftAccount, ProfileUuid> store(const fs::path& folder) {
  // Unlike the offline store, this one turns on both folder creation on load and pretty output.
  return {folder, {"microsoft.json", /*creates_folder_on_load=*/true, /*pretty=*/true}};
}

}  // namespace

fs::path microsoft_store_path(const fs::path& accounts_folder) { return store(accounts_folder).file(); }

AccountResult<std::vector<MicrosoftAccount>> load_microsoft_accounts(const fs::path& accounts_folder) {
  return store(accounts_folder).load();
}

AccountResult<void> save_microsoft_accounts(const fs::path& accounts_folder,
                                            const std::vector<MicrosoftAccount>& accounts) {
  return store(accounts_folder).save(accounts);
}

AccountResult<void> add_microsoft_account(const fs::path& accounts_folder, MicrosoftAccount account) {
  return store(accounts_folder).put(std::move(account));
}

AccountResult<MicrosoftAccount> get_microsoft_account(const fs::path& accounts_folder, const core::Uuid& uuid) {
  return store(accounts_folder).get(uuid);
}

AccountResult<void> update_microsoft_account(const fs::path& accounts_folder, const core::Uuid& uuid,
                                             const MicrosoftAccount& account) {
  // The entry is looked up by `uuid`, not by the UUID inside `account`; the two are not compared
  // here.
  return store(accounts_folder).update(uuid, account);
}

AccountResult<void> delete_microsoft_account(const fs::path& accounts_folder, const core::Uuid& uuid) {
  return store(accounts_folder).erase(uuid);
}

}  // namespace tovel::account
