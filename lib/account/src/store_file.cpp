#include "store_file.hpp"

#include <map>
#include <memory>

#include "tovel/core/atomic_file.hpp"

namespace tovel::account::detail {

namespace fs = std::filesystem;

AccountResult<void> ensure_accounts_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(AccountError::io(ec));
  // Tightening is best effort: a file system without modes must not lock the
  // player out of their accounts, and the files themselves are 0600.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  return {};
}

AccountResult<std::optional<std::string>> read_store_text(const fs::path& file) {
  auto text = core::read_file(file);
  if (text) return std::optional<std::string>(std::move(*text));
  if (text.error() == std::errc::no_such_file_or_directory || text.error() == std::errc::not_a_directory) {
    return std::optional<std::string>{};
  }
  return std::unexpected(AccountError::io(text.error()));
}

AccountResult<void> write_store_text(const fs::path& file, std::string_view text) {
  if (auto e = core::write_file_atomic(file, text, 0600); !e) return std::unexpected(AccountError::io(e.error()));
  return {};
}

std::mutex& store_mutex(const fs::path& file) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> registry;
  std::error_code ec;
  auto key = fs::absolute(file, ec).lexically_normal().string();
  if (ec) key = file.lexically_normal().string();
  std::lock_guard lock(registry_mutex);
  auto& slot = registry[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

AccountResult<std::string> serialise_list(const core::OJson& list, bool pretty) {
  try {
    return pretty ? core::dump_pretty(list) : core::dump_compact(list);
  } catch (const core::OJson::exception& e) {
    return std::unexpected(AccountError::with(AccountErrorKind::JsonParse, e.what()));
  }
}

}  // namespace tovel::account::detail
