#pragma once
// One account store file: a JSON array of records in the accounts folder.
//
// Nothing is kept in memory between calls. A file that cannot be read or
// parsed is reported and never overwritten, so a hand-edited or damaged store
// keeps the accounts it holds until the player repairs or removes it; so is a
// file or folder the player made read-only. Changes of one file are serialised
// inside the process and across processes (the window and a browser bridge may
// share the folder), and the file is replaced atomically, readable by its
// owner only (it holds tokens).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tovel/account/error.hpp"
#include "tovel/core/file_lock.hpp"
#include "tovel/core/json.hpp"

namespace tovel::account::detail {

// Creates the accounts folder with its parents and keeps it private to its
// owner; a folder the player made read-only is left as it is, and refused
// when it is about to be written.
AccountResult<void> ensure_accounts_folder(const std::filesystem::path& folder, bool for_write = true);

// The whole file, or nothing when it does not exist.
AccountResult<std::optional<std::string>> read_store_text(const std::filesystem::path& file);

// Replaces the file atomically with mode 0600.
AccountResult<void> write_store_text(const std::filesystem::path& file, std::string_view text);

// Runs `body` under the store file's locks (core::with_file_locked); its folder must exist.
template <class Body>
std::invoke_result_t<Body> with_store_locked(const std::filesystem::path& file, Body&& body) {
  return core::with_file_locked(
      file,
      [](const std::error_code& ec) -> std::invoke_result_t<Body> { return std::unexpected(AccountError::io(ec)); },
      std::forward<Body>(body));
}

// Serialises a list; JsonParse when the writer refuses a value.
AccountResult<std::string> serialise_list(const core::OJson& list, bool pretty);

struct StoreLayout {
  std::string_view file_name;
  bool creates_folder_on_load;
  bool pretty;
};

template <class T>
class ListStore {
 public:
  ListStore(std::filesystem::path folder, StoreLayout layout)
      : folder_(std::move(folder)), file_(folder_ / layout.file_name), layout_(layout) {}

  const std::filesystem::path& file() const { return file_; }

  // A missing file is an empty store.
  AccountResult<std::vector<T>> load() const {
    if (layout_.creates_folder_on_load) {
      if (auto e = ensure_accounts_folder(folder_, false); !e) return std::unexpected(e.error());
    }
    auto text = read_store_text(file_);
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::vector<T>{};
    auto list = core::parse_json<std::vector<T>>(**text);
    if (!list) return std::unexpected(AccountError::json(list.error()));
    return std::move(*list);
  }

  AccountResult<void> save(const std::vector<T>& list) const {
    if (auto e = ensure_accounts_folder(folder_); !e) return e;
    return with_store_locked(file_, [&] { return save_unlocked(list); });
  }

  // Load, change and save as one step with respect to other callers; a failed
  // load leaves the file as it is.
  template <class Fn>
  AccountResult<void> change(Fn&& fn) const {
    if (auto e = ensure_accounts_folder(folder_); !e) return e;
    return with_store_locked(file_, [&]() -> AccountResult<void> {
      auto list = load();
      TOVEL_TRY(list);
      fn(*list);
      return save_unlocked(*list);
    });
  }

 private:
  AccountResult<void> save_unlocked(const std::vector<T>& list) const {
    auto text = serialise_list(core::OJson(list), layout_.pretty);
    if (!text) return std::unexpected(text.error());
    return write_store_text(file_, *text);
  }

  std::filesystem::path folder_;
  std::filesystem::path file_;
  StoreLayout layout_;
};

}  // namespace tovel::account::detail
