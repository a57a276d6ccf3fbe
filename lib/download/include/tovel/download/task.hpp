#pragma once
// One file to fetch and the digest it must have.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tovel/core/enum_names.hpp"
#include "tovel/core/json_fwd.hpp"
#include "tovel/hash/checksum.hpp"

namespace tovel::download {

// Decides whether a task may be served by a mirror.
enum class DownloadTaskType {
  VersionInfo,
  Assets,
  Libraries,
  MojangJava,
  AuthlibInjector,
  ModrinthMod,
  CurseforgeMod,
  BeatThis,
  TovelVarnel,
  Unknown,  // classified by its host before a batch runs
};
inline constexpr std::array<core::EnumName<DownloadTaskType>, 10> kDownloadTaskTypeNames{{
    {DownloadTaskType::VersionInfo, "VersionInfo"},
    {DownloadTaskType::Assets, "Assets"},
    {DownloadTaskType::Libraries, "Libraries"},
    {DownloadTaskType::MojangJava, "MojangJava"},
    {DownloadTaskType::AuthlibInjector, "AuthlibInjector"},
    {DownloadTaskType::ModrinthMod, "ModrinthMod"},
    {DownloadTaskType::CurseforgeMod, "CurseforgeMod"},
    {DownloadTaskType::BeatThis, "BeatThis"},
    {DownloadTaskType::TovelVarnel, "TovelVarnel"},
    {DownloadTaskType::Unknown, "Unknown"},
}};
constexpr const auto& enum_names(DownloadTaskType) { return kDownloadTaskTypeNames; }

std::string_view task_type_name(DownloadTaskType type);
std::optional<DownloadTaskType> parse_task_type(std::string_view name);

// The digest a task's file must have: the hashing library's record, JSON form included.
using hash::algorithm_name;
using hash::Checksum;

struct DownloadTask {
  std::string url;
  std::filesystem::path file;
  std::optional<std::uint64_t> size_bytes;  // for progress totals (and presence checks without a digest)
  Checksum checksum;
  DownloadTaskType task_type = DownloadTaskType::Unknown;

  bool operator==(const DownloadTask&) const = default;
};

core::JsonResult<void> read_value(core::JsonReader& r, DownloadTaskType& out);
core::JsonResult<void> read_value(core::JsonReader& r, DownloadTask& out);

void to_json(core::OJson& j, DownloadTaskType v);
void to_json(core::OJson& j, const DownloadTask& v);

}  // namespace tovel::download
