#pragma once
// Resource packs, a save's data packs and screenshots.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tovel/content/error.hpp"
#include "tovel/core/json.hpp"

namespace tovel::content {

struct Resourcepack {
  core::OJson metadata;  // pack.mcmeta as it is
  std::optional<std::string> icon;
  std::string name;
  std::string path;
};
void to_json(core::OJson& j, const Resourcepack& v);

struct DataPack {
  core::OJson metadata;
  std::optional<std::string> icon;
  std::string name;
};
void to_json(core::OJson& j, const DataPack& v);

// One entry of a pack folder: a pack folder or a pack archive.
std::expected<Resourcepack, ContentError> read_resource_pack(const std::filesystem::path& entry);
std::expected<DataPack, ContentError> read_data_pack(const std::filesystem::path& entry);

// Every readable pack of the folder in listing order; Io when the folder cannot be listed.
std::expected<std::vector<Resourcepack>, ContentError> list_resource_packs(const std::filesystem::path& dir);
std::expected<std::vector<DataPack>, ContentError> list_data_packs(const std::filesystem::path& dir);

// Full paths of the folder's image files (by extension), sorted byte by byte.
std::expected<std::vector<std::string>, ContentError> list_screenshots(const std::filesystem::path& dir);

}  // namespace tovel::content
