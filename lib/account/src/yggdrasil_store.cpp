/*
 * Keeps the Yggdrasil accounts in one JSON file of the accounts folder. Each function builds a
 * store object for the folder it is given and forwards to it, so no list is held between calls.
 * Adding replaces an entry for the same profile and server, while get, update and remove go by
 * identifier.
 */
#include "tovel/account/yggdrasil_store.hpp"

#include <algorithm>

#include "keyed_store.hpp"

namespace tovel::account {

namespace fs = std::filesystem;

namespace {

// Tells the keyed store which member is the key.
struct Identifier {
  const core::Uuid& operator()(const YggdrasilAccount& a) const { return a.identifier; }
};

// Cheap to build for each call: it is given the folder and the file's layout, not the accounts.
detail::KeyedStore<YggdrasilAccount, Identifier> store(const fs::path& folder) {
  return {folder, {"yggdrasil-accounts.json", /*creates_folder_on_load=*/true, /*pretty=*/true}};
}

}  // namespace

fs::path yggdrasil_store_path(const fs::path& accounts_folder) { return store(accounts_folder).file(); }

AccountResult<std::vector<YggdrasilAccount>> load_yggdrasil_accounts(const fs::path& accounts_folder) {
  return store(accounts_folder).load();
}

AccountResult<void> save_yggdrasil_accounts(const fs::path& accounts_folder,
                                            const std::vector<YggdrasilAccount>& accounts) {
  return store(accounts_folder).save(accounts);
}

AccountResult<void> add_yggdrasil_account(const fs::path& accounts_folder, YggdrasilAccount account) {
  // Signing in to the same profile on the same server again replaces the old
  // entry, whatever identifier the interface gave the new one.
  return store(accounts_folder).change([&](std::vector<YggdrasilAccount>& list) {
    std::erase_if(list, [&](const YggdrasilAccount& a) {
      // All three must match: the same id under another name, or on another server, remains a
      // separate entry.
      return a.api_root == account.api_root && a.profile.name == account.profile.name &&
             a.profile.id == account.profile.id;
    });
    // A replaced entry therefore moves to the end of the list.
    list.push_back(std::move(account));
  });
}

AccountResult<YggdrasilAccount> get_yggdrasil_account(const fs::path& accounts_folder, const core::Uuid& identifier) {
  return store(accounts_folder).get(identifier);
}

AccountResult<void> update_yggdrasil_account(const fs::path& accounts_folder, const core::Uuid& identifier,
                                             const YggdrasilAccount& account) {
  return store(accounts_folder).update(identifier, account);
}

AccountResult<void> remove_yggdrasil_account(const fs::path& accounts_folder, const core::Uuid& identifier) {
  return store(accounts_folder).erase(identifier);
}

}  // namespace tovel::account
