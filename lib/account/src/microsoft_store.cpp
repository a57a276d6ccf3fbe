#include "tovel/account/microsoft_store.hpp"

#include <algorithm>

#include "store_file.hpp"

namespace tovel::account {

namespace fs = std::filesystem;

namespace {

detail::ListStore<MicrosoftAccount> store(const fs::path& folder) {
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
  return store(accounts_folder).change([&](std::vector<MicrosoftAccount>& list) {
    std::erase_if(list, [&](const MicrosoftAccount& a) { return a.profile.uuid == account.profile.uuid; });
    list.push_back(std::move(account));
  });
}

AccountResult<MicrosoftAccount> get_microsoft_account(const fs::path& accounts_folder, const core::Uuid& uuid) {
  auto list = load_microsoft_accounts(accounts_folder);
  if (!list) return std::unexpected(list.error());
  auto it = std::ranges::find_if(*list, [&](const MicrosoftAccount& a) { return a.profile.uuid == uuid; });
  if (it == list->end()) return std::unexpected(AccountError::not_found(uuid));
  return std::move(*it);
}

AccountResult<void> update_microsoft_account(const fs::path& accounts_folder, const core::Uuid& uuid,
                                             const MicrosoftAccount& account) {
  return store(accounts_folder).change([&](std::vector<MicrosoftAccount>& list) {
    for (auto& a : list) {
      if (a.profile.uuid == uuid) a = account;
    }
  });
}

AccountResult<void> delete_microsoft_account(const fs::path& accounts_folder, const core::Uuid& uuid) {
  return store(accounts_folder).change([&](std::vector<MicrosoftAccount>& list) {
    std::erase_if(list, [&](const MicrosoftAccount& a) { return a.profile.uuid == uuid; });
  });
}

}  // namespace tovel::account
