#pragma once
// accounts/yggdrasil-accounts.json: accounts on Yggdrasil servers, identified
// by their `identifier`, written indented with two spaces.

#include <filesystem>
#include <vector>

#include "tovel/account/account.hpp"
#include "tovel/account/error.hpp"

namespace tovel::account {

std::filesystem::path yggdrasil_store_path(const std::filesystem::path& accounts_folder);

// Creates the folder; a missing file is an empty list; an unreadable or
// broken file is Io or JsonParse.
AccountResult<std::vector<YggdrasilAccount>> load_yggdrasil_accounts(const std::filesystem::path& accounts_folder);
AccountResult<void> save_yggdrasil_accounts(const std::filesystem::path& accounts_folder,
                                            const std::vector<YggdrasilAccount>& accounts);
// Replaces the entries of the same server, profile name and profile id, and
// puts the account last.
AccountResult<void> add_yggdrasil_account(const std::filesystem::path& accounts_folder, YggdrasilAccount account);
// The first entry with this identifier, or AccountNotfound.
AccountResult<YggdrasilAccount> get_yggdrasil_account(const std::filesystem::path& accounts_folder,
                                                      const core::Uuid& identifier);
// Replaces every entry with this identifier in place by the account as given.
AccountResult<void> update_yggdrasil_account(const std::filesystem::path& accounts_folder, const core::Uuid& identifier,
                                             const YggdrasilAccount& account);
// The store half of deleting an account: drops every entry with this identifier.
AccountResult<void> remove_yggdrasil_account(const std::filesystem::path& accounts_folder,
                                             const core::Uuid& identifier);

}  // namespace tovel::account
