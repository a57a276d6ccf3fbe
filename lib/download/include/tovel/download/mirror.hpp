#pragma once
// Mirror choice: each base address of a table counts the transfers using it,
// and an attempt takes the least busy base that has not yet failed for its file.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tovel::download {

struct MirrorEntry {
  std::string base;
  std::size_t in_use = 0;
};

class MirrorTable {
 public:
  // A base listed twice is one entry.
  explicit MirrorTable(const std::vector<std::string>& bases);

  // The least busy entry whose base is not in `failed` (the first of equals in
  // configuration order); its counter is raised. None when every base failed.
  std::optional<std::size_t> acquire(const std::vector<std::string>& failed);
  void release(std::size_t entry);

  const MirrorEntry& entry(std::size_t i) const { return entries_[i]; }
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<MirrorEntry> entries_;
};

// True when the entry's base is not among the bases that failed for one file.
bool mirror_not_tried(const std::vector<std::string>& failed, const MirrorEntry& entry);

// `url` with every occurrence of `prefix` replaced by `base`.
std::string mirror_address(const std::string& url, const std::string& prefix, const std::string& base);

}  // namespace tovel::download
