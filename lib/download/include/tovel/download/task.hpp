#pragma once
// One file to fetch and the digest it must have.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tovel/core/json.hpp"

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

std::string_view task_type_name(DownloadTaskType type);
std::optional<DownloadTaskType> parse_task_type(std::string_view name);

// The expected digest as hexadecimal text, or no check at all.
struct Checksum {
  enum class Algorithm { Sha1, Sha256, Sha512, None };

  Algorithm algorithm = Algorithm::None;
  std::string hex;  // empty for None

  static Checksum none() { return {}; }
  static Checksum sha1(std::string hex) { return {Algorithm::Sha1, std::move(hex)}; }
  static Checksum sha256(std::string hex) { return {Algorithm::Sha256, std::move(hex)}; }
  static Checksum sha512(std::string hex) { return {Algorithm::Sha512, std::move(hex)}; }

  bool operator==(const Checksum&) const = default;
};

std::string_view algorithm_name(Checksum::Algorithm algorithm);

struct DownloadTask {
  std::string url;
  std::filesystem::path file;
  std::optional<std::uint64_t> size_bytes;  // for progress totals (and presence checks without a digest)
  Checksum checksum;
  DownloadTaskType task_type = DownloadTaskType::Unknown;

  bool operator==(const DownloadTask&) const = default;
};

// Checksum: the string "None", or an object {"Sha1": "<hex>"} (likewise Sha256, Sha512).
core::JsonResult<void> read_value(core::JsonReader& r, Checksum& out);
core::JsonResult<void> read_value(core::JsonReader& r, DownloadTaskType& out);
core::JsonResult<void> read_value(core::JsonReader& r, DownloadTask& out);

void to_json(core::OJson& j, const Checksum& v);
void to_json(core::OJson& j, DownloadTaskType v);
void to_json(core::OJson& j, const DownloadTask& v);

}  // namespace tovel::download
