#pragma once
// The interface's account view: every stored account at once, and saving a
// skin image that the interface holds as a Base64 data URL.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/account/account.hpp"
#include "tovel/account/error.hpp"

namespace tovel::account {

struct Accounts {
  std::vector<MicrosoftAccount> microsoft;
  std::vector<OfflineAccount> offline;
  std::vector<YggdrasilAccount> yggdrasil;
};

void to_json(core::OJson& j, const Accounts& v);

// A store that cannot be loaded shows as a kind without accounts.
Accounts list_accounts(const std::filesystem::path& accounts_folder);

// The image bytes of a data URL: the text after the first comma (the whole
// text without one), as Base64 without padding or, failing that, with it.
AccountResult<std::string> decode_skin_data_url(std::string_view data_url);

// Writes the decoded image to `path`; its folder must exist.
AccountResult<void> save_skin(std::string_view data_url, const std::filesystem::path& path);

}  // namespace tovel::account
