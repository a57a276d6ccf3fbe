#pragma once
// Ordering of game version ids and of the instance listing.
//
// The comparison knows the game's id forms (releases, pre-releases and
// release candidates, weekly snapshots) and places snapshots on a calendar
// beside releases. It is not transitive across the forms, so the listing is
// ordered with a stable merge sort that tolerates that, never a quicksort.

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tovel/core/enum_names.hpp"
#include "tovel/core/json_fwd.hpp"
#include "tovel/instance/instance.hpp"

namespace tovel::instance {

struct SnapshotKey {       // 24w14a
  std::uint16_t year = 0;  // two digits
  std::uint8_t week = 0;
  std::string suffix;

  bool operator==(const SnapshotKey&) const = default;
};

enum class PreReleaseKind { PreRelease, ReleaseCandidate };

struct PreRelease {
  PreReleaseKind kind = PreReleaseKind::PreRelease;
  std::uint8_t number = 0;

  bool operator==(const PreRelease&) const = default;
};

struct ReleaseKey {  // 1.20.1, 1.20, 1.20.5-pre1, 1.20.5-rc1
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  std::uint8_t patch = 0;
  std::optional<PreRelease> pre_release;

  bool operator==(const ReleaseKey&) const = default;
};

struct OtherKey {  // b1.7.3 and every other id
  std::string text;

  bool operator==(const OtherKey&) const = default;
};

using MinecraftVersionKey = std::variant<SnapshotKey, ReleaseKey, OtherKey>;

// Never fails: an id of no known form is Other.
MinecraftVersionKey parse_minecraft_version(std::string_view id);

// Greater is newer; Other ids are older than every release and snapshot.
std::strong_ordering compare_minecraft_versions(std::string_view a, std::string_view b);

// The release is put on the snapshot calendar by its minor and patch numbers.
std::strong_ordering compare_snapshot_to_release(const SnapshotKey& snapshot, const ReleaseKey& release);

// The orders of the instance listing, as the page names them.
enum class InstanceSortBy { Name, Version, Playtime, LastPlayed };
inline constexpr std::array<core::EnumName<InstanceSortBy>, 4> kInstanceSortNames{{
    {InstanceSortBy::Name, "Name"},
    {InstanceSortBy::Version, "Version"},
    {InstanceSortBy::Playtime, "Playtime"},
    {InstanceSortBy::LastPlayed, "LastPlayed"},
}};
constexpr const auto& enum_names(InstanceSortBy) { return kInstanceSortNames; }

core::JsonResult<void> read_value(core::JsonReader& r, InstanceSortBy& out);

// Reorders `instances` in place; instances with equal keys keep their order.
// `playtime` is asked once per instance, and only for the play-time order.
void sort_instances(std::vector<Instance>& instances, InstanceSortBy by,
                    const std::function<std::uint64_t(const Instance&)>& playtime);

}  // namespace tovel::instance
