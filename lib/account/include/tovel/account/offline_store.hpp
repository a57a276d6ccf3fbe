#pragma once
// accounts/offline.json: accounts without a server, identified by their UUID,
// written compact.

#include <filesystem>
#include <string>
#include <vector>

#include "tovel/account/account.hpp"
#include "tovel/account/error.hpp"

namespace tovel::account {

std::filesystem::path offline_store_path(const std::filesystem::path& accounts_folder);

// Creates nothing; a missing file is an empty list; an unreadable or broken
// file is Io or JsonParse.
AccountResult<std::vector<OfflineAccount>> load_offline_accounts(const std::filesystem::path& accounts_folder);
AccountResult<void> save_offline_accounts(const std::filesystem::path& accounts_folder,
                                          const std::vector<OfflineAccount>& accounts);
// Replaces the entries with the same UUID by a new account without skin, put last.
AccountResult<void> add_offline_account(const std::filesystem::path& accounts_folder, std::string name,
                                        const core::Uuid& uuid);
AccountResult<void> delete_offline_account(const std::filesystem::path& accounts_folder, const core::Uuid& uuid);
// Replaces every entry with the account's UUID in place; an unknown account is not added.
AccountResult<void> update_offline_account(const std::filesystem::path& accounts_folder, const OfflineAccount& account);
AccountResult<OfflineAccount> get_offline_account(const std::filesystem::path& accounts_folder, const core::Uuid& uuid);

}  // namespace tovel::account
