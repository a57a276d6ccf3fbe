#pragma once
// accounts/microsoft.json: the signed-in Microsoft accounts, identified by
// their profile UUID, written indented with two spaces.

#include <filesystem>
#include <vector>

#include "tovel/account/account.hpp"
#include "tovel/account/error.hpp"

namespace tovel::account {

std::filesystem::path microsoft_store_path(const std::filesystem::path& accounts_folder);

// Creates the folder; a missing file is an empty list; an unreadable or
// broken file is Io or JsonParse.
AccountResult<std::vector<MicrosoftAccount>> load_microsoft_accounts(const std::filesystem::path& accounts_folder);
AccountResult<void> save_microsoft_accounts(const std::filesystem::path& accounts_folder,
                                            const std::vector<MicrosoftAccount>& accounts);
// Replaces the entries with the same profile UUID and puts the account last.
AccountResult<void> add_microsoft_account(const std::filesystem::path& accounts_folder, MicrosoftAccount account);
// The first entry with this profile UUID, or AccountNotfound.
AccountResult<MicrosoftAccount> get_microsoft_account(const std::filesystem::path& accounts_folder,
                                                      const core::Uuid& uuid);
// Replaces every entry with this profile UUID in place; unknown UUIDs change nothing.
AccountResult<void> update_microsoft_account(const std::filesystem::path& accounts_folder, const core::Uuid& uuid,
                                             const MicrosoftAccount& account);
AccountResult<void> delete_microsoft_account(const std::filesystem::path& accounts_folder, const core::Uuid& uuid);

}  // namespace tovel::account
