#pragma once
// A store file whose entries are found by a key of the record (a profile UUID,
// an account UUID, an identifier): the one get, update and delete by key
// behind the three account stores.

#include <algorithm>
#include <utility>
#include <vector>

#include "store_file.hpp"

namespace tovel::account::detail {

// `Key` maps a record to its key: `const core::Uuid& operator()(const T&) const`.
template <class T, class Key>
class KeyedStore : public ListStore<T> {
 public:
  KeyedStore(std::filesystem::path folder, StoreLayout layout) : ListStore<T>(std::move(folder), layout) {}

  // The first entry with this key, or AccountNotfound.
  AccountResult<T> get(const core::Uuid& key) const {
    auto list = this->load();
    if (!list) return std::unexpected(list.error());
    auto it = std::ranges::find_if(*list, [&](const T& entry) { return Key{}(entry) == key; });
    if (it == list->end()) return std::unexpected(AccountError::not_found(key));
    return std::move(*it);
  }

  // Drops the entries with the record's key and puts the record last.
  AccountResult<void> put(T record) const {
    return this->change([&](std::vector<T>& list) {
      std::erase_if(list, [&](const T& entry) { return Key{}(entry) == Key{}(record); });
      list.push_back(std::move(record));
    });
  }

  // Replaces every entry with this key in place; an unknown key changes nothing.
  AccountResult<void> update(const core::Uuid& key, const T& record) const {
    return this->change([&](std::vector<T>& list) {
      for (auto& entry : list) {
        if (Key{}(entry) == key) entry = record;
      }
    });
  }

  AccountResult<void> erase(const core::Uuid& key) const {
    return this->change(
        [&](std::vector<T>& list) { std::erase_if(list, [&](const T& entry) { return Key{}(entry) == key; }); });
  }
};

}  // namespace tovel::account::detail
