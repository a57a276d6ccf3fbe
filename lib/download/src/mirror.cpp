/*
 * Spreads transfers over mirrors by how many use each one. A successful acquire must be paired
 * with a release of the same index, or that mirror keeps looking busy. Nothing here locks, so
 * calls from several threads need a lock outside.
 */
#include "tovel/download/mirror.hpp"

#include <algorithm>

namespace tovel::download {

MirrorTable::MirrorTable(const std::vector<std::string>& bases) {
  for (const auto& base : bases) {
    bool known = std::any_of(entries_.begin(), entries_.end(), [&](const MirrorEntry& e) { return e.base == base; });
    if (!known) entries_.push_back({base, 0});
  }
}

std::optional<std::size_t> MirrorTable::acquire(const std::vector<std::string>& failed) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!mirror_not_tried(failed, entries_[i])) continue;
    // A tie keeps the earlier entry: with counts 2, 1, 1 the second is taken.
    if (!best || entries_[i].in_use < entries_[*best].in_use) best = i;
  }
  if (best) ++entries_[*best].in_use;
  return best;
}

void MirrorTable::release(std::size_t entry) {
  if (entries_[entry].in_use > 0) --entries_[entry].in_use;
}

bool mirror_not_tried(const std::vector<std::string>& failed, const MirrorEntry& entry) {
  return std::find(failed.begin(), failed.end(), entry.base) == failed.end();
}

std::string mirror_address(const std::string& url, const std::string& prefix, const std::string& base) {
  // An empty prefix would match without moving pos forward, and the loop would not end.
  if (prefix.empty()) return url;
  std::string out;
  out.reserve(url.size() + base.size());
  std::size_t pos = 0;
  while (true) {
    auto hit = url.find(prefix, pos);
    if (hit == std::string::npos) break;
    out.append(url, pos, hit - pos);
    out += base;
    // The search goes on in url, past the prefix, so a base that itself contains the prefix is not
    // replaced again.
    pos = hit + prefix.size();
  }
  out.append(url, pos, std::string::npos);
  return out;
}

}  // namespace tovel::download
