#include "store_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tovel/core/atomic_file.hpp"

namespace tovel::account::detail {

namespace fs = std::filesystem;

namespace {
// Far above any real store; a bigger file is not one the launcher wrote.
constexpr core::ReadLimits kStoreLimits{.max_bytes = std::size_t{16} << 20};
}  // namespace

AccountResult<void> ensure_accounts_folder(const fs::path& folder, bool for_write) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(AccountError::io(ec));
  struct ::stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::unexpected(AccountError::io({errno, std::generic_category()}));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(AccountError::io(std::make_error_code(std::errc::not_a_directory)));
  // A folder the player made read-only stays so; the write that follows is refused.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0) {
    if (!for_write) return {};
    return std::unexpected(AccountError::io({errno, std::generic_category()}));
  }
  // Others lose access, the owner keeps theirs. Best effort: a file system
  // without modes must not lock the player out, and the files are 0600.
  if ((st.st_mode & 077) != 0) ::chmod(folder.c_str(), st.st_mode & 07700);
  return {};
}

AccountResult<std::optional<std::string>> read_store_text(const fs::path& file) {
  auto text = core::read_file(file, kStoreLimits);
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

AccountResult<std::string> serialise_list(const core::OJson& list, bool pretty) {
  try {
    return pretty ? core::dump_pretty(list) : core::dump_compact(list);
  } catch (const core::OJson::exception& e) {
    return std::unexpected(AccountError::with(AccountErrorKind::JsonParse, e.what()));
  }
}

}  // namespace tovel::account::detail
