#pragma once
// One mod as the interface sees it, and the reading of a mod file into such records.

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/content/error.hpp"
#include "tovel/core/json.hpp"
#include "tovel/core/record.hpp"

namespace tovel::content {

// Whose metadata described a mod; not the instance's loader choice.
enum class ModLoaderKind { Forge, NeoForge, Fabric, Quilt, LiteLoader, Unknown };
inline constexpr std::array<core::EnumName<ModLoaderKind>, 6> kModLoaderKindNames{{
    {ModLoaderKind::Forge, "forge"},
    {ModLoaderKind::NeoForge, "neoforge"},
    {ModLoaderKind::Fabric, "fabric"},
    {ModLoaderKind::Quilt, "quilt"},
    {ModLoaderKind::LiteLoader, "liteloader"},
    {ModLoaderKind::Unknown, "unknown"},
}};
constexpr const auto& enum_names(ModLoaderKind) { return kModLoaderKindNames; }

enum class ModPlatform { Modrinth, CurseForge };
inline constexpr std::array<core::EnumName<ModPlatform>, 2> kModPlatformNames{{
    {ModPlatform::Modrinth, "modrinth"},
    {ModPlatform::CurseForge, "curseforge"},
}};
constexpr const auto& enum_names(ModPlatform) { return kModPlatformNames; }

std::string_view loader_name(ModLoaderKind kind);
std::string_view platform_name(ModPlatform platform);
core::JsonResult<void> read_value(core::JsonReader& r, ModLoaderKind& out);
core::JsonResult<void> read_value(core::JsonReader& r, ModPlatform& out);
void to_json(core::OJson& j, ModLoaderKind kind);
void to_json(core::OJson& j, ModPlatform platform);

// Requirements as the metadata states them, copied and never interpreted; null: not stated.
struct ResolvedDepends {
  core::OJson minecraft;
  core::OJson java;
  core::OJson mod_loader;
};

struct ResolvedAuthorInfo {
  std::string name;
  std::optional<core::OJson> contact;  // an object of strings
};

struct ResolvedMod {
  std::string path;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> version;
  ResolvedDepends depends;
  std::vector<ResolvedAuthorInfo> authors;
  std::optional<std::vector<std::string>> license;
  std::optional<std::string> icon;
  ModLoaderKind loader = ModLoaderKind::Unknown;
  bool disabled = false;
  bool embedded = false;
  std::optional<ModPlatform> source;
  std::optional<std::string> source_id;
  std::optional<std::string> version_id;
};

template <core::RecordOf<ResolvedDepends> C, class V>
void for_each_field(C& c, V&& v) {
  v("minecraft", c.minecraft);
  v("java", c.java);
  v("mod_loader", c.mod_loader);
}
template <core::RecordOf<ResolvedAuthorInfo> C, class V>
void for_each_field(C& c, V&& v) {
  v.required("name", c.name);
  v("contact", c.contact);
}
template <core::RecordOf<ResolvedMod> C, class V>
void for_each_field(C& c, V&& v) {
  v.required("path", c.path);
  v.required("name", c.name);
  v("description", c.description);
  v("version", c.version);
  v.required("depends", c.depends);
  v.required("authors", c.authors);
  v("license", c.license);
  v("icon", c.icon);
  v.required("loader", c.loader);
  v.required("disabled", c.disabled);
  v("embedded", c.embedded);
  v("source", c.source);
  v("source_id", c.source_id);
  v("version_id", c.version_id);
}

core::JsonResult<void> read_value(core::JsonReader& r, ResolvedDepends& out);
core::JsonResult<void> read_value(core::JsonReader& r, ResolvedAuthorInfo& out);
core::JsonResult<void> read_value(core::JsonReader& r, ResolvedMod& out);
void to_json(core::OJson& j, const ResolvedDepends& v);
void to_json(core::OJson& j, const ResolvedAuthorInfo& v);
void to_json(core::OJson& j, const ResolvedMod& v);

// Bounds on what a mod file may make the reader hold: a metadata file or an
// icon is kilobytes, a nested jar (a bundled library) a few megabytes; beyond
// them an entry counts as unreadable. A nested jar is held in memory while the
// jars inside it are read, so the depth bound also bounds a small file that
// inflates into a chain of large ones.
inline constexpr std::size_t kMaxMetadataEntryBytes = 4u << 20;
inline constexpr std::size_t kMaxNestedJarBytes = 32u << 20;
// An icon goes to the page, and a mod's into local.json, as Base64 text in
// every record that names it: its entry's size is judged before it is read,
// and what the records of one file carry together is bounded too, or one
// large image of zeros named by many records (a few kilobytes of file) would
// be copied into each. An icon over either bound is left out; the record stays.
// The same bound holds for a pack's and a save's icon.
inline constexpr std::size_t kMaxIconBytes = 1u << 20;
inline constexpr std::size_t kMaxIconBytesPerFile = 2u << 20;
// Real mods nest two levels at most; deeper archives are skipped.
inline constexpr int kMaxNestedJarDepth = 4;
// The depth and size bounds do not bound how many nested jars one small file
// makes the reader open (a jar listing its nested jars F times each opens
// 1 + F + ... + F^4 of them). What the nested jars of one file may cost
// together, far above the largest real bundles (a few hundred jars and mods):
// a file over any of these is unreadable.
inline constexpr std::size_t kMaxNestedJarsPerFile = 512;
inline constexpr std::size_t kMaxNestedBytesPerFile = std::size_t{256} << 20;
inline constexpr std::size_t kMaxModsPerFile = 2048;

// The records of one mod file (nested jars included, each carrying `path`),
// NotAModFile when no reader knows it, Io when it cannot be opened,
// ModParseFailed when its nested jars go over the bounds above, or the first
// reader's failure.
std::expected<std::vector<ResolvedMod>, ContentError> read_mod_jar(const std::filesystem::path& path);

// A name ending in ".jar.disabled" or ".jar.disable" is switched off; a name that is not UTF-8 is not.
bool is_disabled_name(std::string_view file_name);

// The path of the largest size of an icon object; a key that is not a plain unsigned number counts as 0.
std::string choose_icon_path(const core::OJson& icon);

}  // namespace tovel::content

namespace tovel::core {
TOVEL_RECORD(content, ResolvedDepends, MissingKeys::KeepDefaults)
TOVEL_RECORD(content, ResolvedAuthorInfo, MissingKeys::KeepDefaults)
TOVEL_RECORD(content, ResolvedMod, MissingKeys::KeepDefaults)
}  // namespace tovel::core
