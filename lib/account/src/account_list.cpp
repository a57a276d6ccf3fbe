/*
 * Gathers the accounts of the three stores into one listing, and turns a skin given as a data URL
 * into an image file. For the skin, save_skin decodes first and writes afterwards, so text that
 * does not decode never touches the target file.
 */
#include "tovel/account/account_list.hpp"

#include <fmt/format.h>

#include "tovel/account/account_fields.hpp"
#include "tovel/account/microsoft_store.hpp"
#include "tovel/account/offline_store.hpp"
#include "tovel/account/yggdrasil_store.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/base64.hpp"
#include "tovel/core/error.hpp"

namespace tovel::account {

namespace fs = std::filesystem;

TOVEL_RECORD_JSON_WRITER(Accounts)

Accounts list_accounts(const fs::path& accounts_folder) {
  // Each store is loaded on its own: one that fails leaves its list empty while the others still
  // appear. The error is dropped, so an empty list does not prove that the store has no accounts.
  Accounts out;
  if (auto l = load_microsoft_accounts(accounts_folder)) out.microsoft = std::move(*l);
  if (auto l = load_offline_accounts(accounts_folder)) out.offline = std::move(*l);
  if (auto l = load_yggdrasil_accounts(accounts_folder)) out.yggdrasil = std::move(*l);
  return out;
}

namespace {

bool in_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Why `text` is not padded standard Base64.
std::string describe_padded_failure(std::string_view text) {
  // For empty text or text made only of "=", find_last_not_of gives npos, and adding 1 wraps to 0,
  // so everything counts as padding. "Q=I=" gives 3, so the "=" at offset 1 is reported as symbol
  // 61.
  std::size_t padding_from = text.find_last_not_of('=') + 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!in_alphabet(c) && !(c == '=' && i >= padding_from)) {
      return fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(c), i);
    }
  }
  if (text.size() % 4 != 0) return "Invalid input length.";
  // Reached when symbols and length are both fine, as with "A===".
  return "Invalid padding.";
}

}  // namespace

AccountResult<std::string> decode_skin_data_url(std::string_view data_url) {
  auto comma = data_url.find(',');
  // Only the part after the first comma is decoded and the prefix is not examined; text without a
  // comma is taken as bare Base64.
  std::string_view data = comma == std::string_view::npos ? data_url : data_url.substr(comma + 1);
  if (auto bytes = core::base64_decode(data, core::Base64Padding::Unpadded)) return std::move(*bytes);
  if (auto bytes = core::base64_decode(data, core::Base64Padding::Padded)) return std::move(*bytes);
  // Both forms have failed here; the message describes the failure as padded Base64.
  return std::unexpected(AccountError::with(AccountErrorKind::Base64DecodeError, describe_padded_failure(data)));
}

AccountResult<void> save_skin(std::string_view data_url, const fs::path& path) {
  auto bytes = decode_skin_data_url(data_url);
  TOVEL_TRY(bytes);
  // The player's own picture: a replaced file keeps the mode they gave it.
  if (auto e = core::write_file_atomic(path, *bytes, core::WriteOptions{.mode = 0644, .keep_mode = true}); !e) {
    return std::unexpected(AccountError::io(e.error()));
  }
  return {};
}

}  // namespace tovel::account
