/*
 * Sorts instance lists and compares the Minecraft version ids that one of the sort orders needs.
 * An id is parsed into one of three keys, tried in turn: a weekly snapshot, a release, or a
 * fallback that keeps the raw text. `compare_minecraft_versions` picks the comparison from the
 * kinds of both keys, and sets a snapshot against a release by an estimated release week.
 * `sort_instances` first puts the list in name order and then sorts stably by the chosen key, so
 * ties keep that order.
 */
#include "tovel/instance/version_order.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/json.hpp"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace tovel::instance {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An 8-bit decimal: ASCII digits after one optional "+", at most 255.
std::optional<std::uint8_t> parse_u8(std::string_view text) {
  // Only one sign is dropped: "+7" gives 7, while "+" and "++7" give nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so `value` never gets past 2559 (255 * 10 + 9) and a long run of
    // digits cannot overflow it.
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

std::optional<SnapshotKey> parse_snapshot(std::string_view id) {
  // "23w13a" becomes year 23, week 13, suffix "a". The suffix may be empty, so "23w13" is a
  // snapshot too, but "23w1" is too short.
  if (id.size() < 5 || !is_digit(id[0]) || !is_digit(id[1]) || id[2] != 'w') return std::nullopt;
  std::string_view rest = id.substr(3);
  std::size_t run = 0;
  while (run < rest.size() && is_digit(rest[run])) ++run;
  if (run == 0) return std::nullopt;
  // The week is bounded only by the 8-bit range, not by the length of a year.
  auto week = parse_u8(rest.substr(0, run));
  if (!week) return std::nullopt;
  return SnapshotKey{static_cast<std::uint16_t>((id[0] - '0') * 10 + (id[1] - '0')), *week,
                     std::string(rest.substr(run))};
}

std::optional<PreRelease> parse_pre_release(std::string_view text) {
  // The number must follow the tag directly: "pre4" is read, "pre" and "pre-4" are not.
  if (text.starts_with("pre")) {
    if (auto n = parse_u8(text.substr(3))) return PreRelease{PreReleaseKind::PreRelease, *n};
  } else if (text.starts_with("rc")) {
    if (auto n = parse_u8(text.substr(2))) return PreRelease{PreReleaseKind::ReleaseCandidate, *n};
  }
  return std::nullopt;
}

std::optional<ReleaseKey> parse_release(std::string_view id) {
  std::string_view numbers = id;
  std::optional<PreRelease> pre;
  // The first dash splits the id: "1.20-pre4" gives the numbers "1.20" and the tag "pre4".
  if (auto dash = id.find('-'); dash != std::string_view::npos) {
    numbers = id.substr(0, dash);
    pre = parse_pre_release(id.substr(dash + 1));
  }
  std::vector<std::string_view> pieces;
  // Splits at the dots and gives at least one piece. Empty pieces are kept, so "1..2" has an empty
  // minor, which `parse_u8` refuses.
  for (std::size_t start = 0;;) {
    auto dot = numbers.find('.', start);
    pieces.push_back(numbers.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (pieces.size() < 2) return std::nullopt;
  auto major = parse_u8(pieces[0]);
  auto minor = parse_u8(pieces[1]);
  if (!major || !minor) return std::nullopt;
  std::uint8_t patch = 0;
  // Major and minor must be readable, the patch need not be: "1.20" and "1.20.x" both get patch 0.
  // Pieces after the third are not looked at.
  if (pieces.size() > 2) patch = parse_u8(pieces[2]).value_or(0);
  return ReleaseKey{*major, *minor, patch, pre};
}

std::strong_ordering compare_releases(const ReleaseKey& a, const ReleaseKey& b) {
  // Compared as numbers, so 1.20.10 is newer than 1.20.9.
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // The operands are swapped on purpose: for 1.20 against 1.20-pre1 this is true <=> false, which
  // is greater. Two untagged releases come out equal.
  if (!a.pre_release || !b.pre_release) {
    // A release without a pre-release tag is the final one, newer than its previews.
    return b.pre_release.has_value() <=> a.pre_release.has_value();
  }
  // Kinds compare by enumerator value, so the order in which `PreReleaseKind` declares them
  // matters here.
  if (auto c = a.pre_release->kind <=> b.pre_release->kind; c != 0) return c;
  return a.pre_release->number <=> b.pre_release->number;
}

std::strong_ordering compare_snapshots(const SnapshotKey& a, const SnapshotKey& b) {
  if (auto c = std::tie(a.year, a.week) <=> std::tie(b.year, b.week); c != 0) return c;
  // Turns the sign of the text comparison into an ordering: 23w13a is older than 23w13b.
  return a.suffix.compare(b.suffix) <=> 0;
}

std::strong_ordering reverse(std::strong_ordering o) { return 0 <=> o; }

}  // namespace

// The snapshot form is tried first; whatever neither parser accepts is kept as text, so parsing
// never fails.
MinecraftVersionKey parse_minecraft_version(std::string_view id) {
  if (auto snapshot = parse_snapshot(id)) return *snapshot;
  if (auto release = parse_release(id)) return *release;
  return OtherKey{std::string(id)};
}

std::strong_ordering compare_snapshot_to_release(const SnapshotKey& snapshot, const ReleaseKey& release) {
  unsigned release_year;
  switch (release.minor) {
    case 16:
      release_year = 2020;
      break;
    case 17:
    case 18:
      release_year = 2021;
      break;
    case 19:
      release_year = 2022;
      break;
    case 20:
      release_year = 2023;
      break;
    case 21:
      release_year = 2024;
      break;
    case 22:
      release_year = 2025;
      break;
    default:
      release_year = release.minor + 2003u;
  }
  // Each patch is taken to come eight weeks after the last, starting at week 24. 1.20.1 lands in
  // week 32 of 2023, so 23w13a is older than it. Patch 4 would give 56 and is held at 52.
  unsigned release_week = std::min(24u + 8u * release.patch, 52u);
  unsigned snapshot_year = 2000u + snapshot.year;
  unsigned snapshot_week = snapshot.week;
  return std::tie(snapshot_year, snapshot_week) <=> std::tie(release_year, release_week);
}

std::strong_ordering compare_minecraft_versions(std::string_view a, std::string_view b) {
  auto ka = parse_minecraft_version(a);
  auto kb = parse_minecraft_version(b);
  auto* oa = std::get_if<OtherKey>(&ka);
  auto* ob = std::get_if<OtherKey>(&kb);
  // Ids that are neither snapshot nor release compare as text among themselves and are older than
  // both other kinds.
  if (oa && ob) return oa->text.compare(ob->text) <=> 0;
  if (oa) return std::strong_ordering::less;
  if (ob) return std::strong_ordering::greater;
  auto* ra = std::get_if<ReleaseKey>(&ka);
  auto* rb = std::get_if<ReleaseKey>(&kb);
  auto* sa = std::get_if<SnapshotKey>(&ka);
  auto* sb = std::get_if<SnapshotKey>(&kb);
  if (ra && rb) return compare_releases(*ra, *rb);
  if (sa && sb) return compare_snapshots(*sa, *sb);
  // Neither key is text by now and the kinds differ, so with `a` a snapshot `rb` cannot be null.
  if (sa) return compare_snapshot_to_release(*sa, *rb);
  // The mixed case is written in one direction only and turned round here, so swapping the
  // arguments gives the opposite answer.
  return reverse(compare_snapshot_to_release(*sb, *ra));
}

core::JsonResult<void> read_value(core::JsonReader& r, InstanceSortBy& out) { return core::read_enum(r, out); }

void sort_instances(std::vector<Instance>& instances, InstanceSortBy by,
                    const std::function<std::uint64_t(const Instance&)>& playtime) {
  // The folders come in the file system's order, which differs between machines: instances whose keys tie
  // are put in the order of their names (then ids) first, so every machine lists them alike.
  std::sort(instances.begin(), instances.end(), [](const Instance& a, const Instance& b) {
    return std::tie(a.config.name, a.id) < std::tie(b.config.name, b.id);
  });
  switch (by) {
    case InstanceSortBy::Name:
      // Byte order of the UTF-8 text: no case folding, no locale.
      std::stable_sort(instances.begin(), instances.end(),
                       [](const Instance& a, const Instance& b) { return a.config.name < b.config.name; });
      return;
    case InstanceSortBy::Version:
      // Newest first; ids of neither known form therefore end up last.
      std::stable_sort(instances.begin(), instances.end(), [](const Instance& a, const Instance& b) {
        return compare_minecraft_versions(a.config.runtime.minecraft, b.config.runtime.minecraft) > 0;
      });
      return;
    case InstanceSortBy::LastPlayed:
      // Latest first. An instance that was never played counts as 0 and goes to the end.
      std::stable_sort(instances.begin(), instances.end(), [](const Instance& a, const Instance& b) {
        return a.last_played.value_or(0) > b.last_played.value_or(0);
      });
      return;
    case InstanceSortBy::Playtime: {
      // Each key is a pass over the instance's logs: worked out once, never in the comparison.
      std::vector<std::pair<std::uint64_t, std::size_t>> keys;
      keys.reserve(instances.size());
      // `playtime` is called once for each instance, and for this order only.
      for (std::size_t i = 0; i < instances.size(); ++i) keys.emplace_back(playtime(instances[i]), i);
      // Compares the playtime alone and leaves the index out, so ties stay in the name order made
      // above.
      std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      std::vector<Instance> sorted;
      sorted.reserve(instances.size());
      // Each index occurs once, so no instance is moved from twice; the emptied vector is replaced
      // right after.
      for (const auto& [key, index] : keys) sorted.push_back(std::move(instances[index]));
      instances = std::move(sorted);
      return;
    }
  }
}

}  // namespace tovel::instance
