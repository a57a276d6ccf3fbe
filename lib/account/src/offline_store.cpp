#include "tovel/account/offline_store.hpp"

#include <algorithm>

#include "store_file.hpp"

namespace tovel::account {

namespace fs = std::filesystem;

namespace {

detail::ListStore<OfflineAccount> store(const fs::path& folder) {
  return {folder, {"offline.json", /*creates_folder_on_load=*/false, /*pretty=*/false}};
}

}  // namespace

fs::path offline_store_path(const fs::path& accounts_folder) { return store(accounts_folder).file(); }

AccountResult<std::vector<OfflineAccount>> load_offline_accounts(const fs::path& accounts_folder) {
  return store(accounts_folder).load();
}

AccountResult<void> save_offline_accounts(const fs::path& accounts_folder, const std::vector<OfflineAccount>& accounts) {
  return store(accounts_folder).save(accounts);
}

AccountResult<void> add_offline_account(const fs::path& accounts_folder, std::string name, const core::Uuid& uuid) {
  return store(accounts_folder).change([&](std::vector<OfflineAccount>& list) {
    std::erase_if(list, [&](const OfflineAccount& a) { return a.uuid == uuid; });
    list.push_back(OfflineAccount{std::move(name), uuid, std::nullopt});
  });
}

AccountResult<void> delete_offline_account(const fs::path& accounts_folder, const core::Uuid& uuid) {
  return store(accounts_folder).change([&](std::vector<OfflineAccount>& list) {
    std::erase_if(list, [&](const OfflineAccount& a) { return a.uuid == uuid; });
  });
}

AccountResult<void> update_offline_account(const fs::path& accounts_folder, const OfflineAccount& account) {
  return store(accounts_folder).change([&](std::vector<OfflineAccount>& list) {
    for (auto& a : list) {
      if (a.uuid == account.uuid) a = account;
    }
  });
}

AccountResult<OfflineAccount> get_offline_account(const fs::path& accounts_folder, const core::Uuid& uuid) {
  auto list = load_offline_accounts(accounts_folder);
  if (!list) return std::unexpected(list.error());
  auto it = std::ranges::find_if(*list, [&](const OfflineAccount& a) { return a.uuid == uuid; });
  if (it == list->end()) return std::unexpected(AccountError::not_found(uuid));
  return std::move(*it);
}

}  // namespace tovel::account
