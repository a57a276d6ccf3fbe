/*
 * Ties each failure kind to its name, a flag and a text in one compile-time table, and gives
 * install code factories that turn the errors of other layers into these kinds. A factory stores a
 * kind and a message; the table, reached through kind_rows, supplies what is fixed for that kind.
 * Adding a kind therefore means changing the enum and the table together.
 */
#pragma once
// Why installing a game version failed. Every install operation answers one of
// these kinds; the interface receives {"kind"[, "message"]}.

#include <array>
#include <string>
#include <string_view>
#include <system_error>

#include "tovel/core/error.hpp"
#include "tovel/core/task.hpp"
#include "tovel/download/error.hpp"
#include "tovel/version/error.hpp"

namespace tovel::install {

// In the order the interface knows them; the names are its kinds.
enum class InstallErrorKind {
  AlreadyInstalling,
  Io,
  InvalidInstanceConfig,
  Network,
  InstanceBroken,
  Zip,
  NoAvailableForgeVersion,
  InvalidForgeVersion,
  ForgeInstallerFailed,
  NeoforgeInstallerFailed,
  InvalidVersionJson,
  VersionMetadataNotfound,
  JsonParse,
  ResolveVersionJsonFailed,
  ChecksumMissmatch,
  UrlParse,
  // Java resolver failures other than file errors end up here too, so this kind does not tell why
  // no runtime was found.
  NoSupportedJavaRuntime,
  InvalidAuthlibResponse,
  ChunkLengthMismatch,
  // The outcome of a stop request, kept apart from the failures so that a caller can tell a
  // cancelled install from a broken one.
  Aborted,
};

// Rows follow the enum's order, and the size is written out: one row more than 20 does not
// compile. The flag is true for the kinds whose message varies from case to case, such as Io; the
// rows with false have a fixed text and need no message.
inline constexpr std::array<core::KindRow<InstallErrorKind>, 20> kInstallErrorKinds{{
    {InstallErrorKind::AlreadyInstalling, "AlreadyInstalling", false, "Another instance is installing"},
    {InstallErrorKind::Io, "Io", true, ""},
    {InstallErrorKind::InvalidInstanceConfig, "InvalidInstanceConfig", false, "Invalid instance config"},
    {InstallErrorKind::Network, "Network", true, ""},
    {InstallErrorKind::InstanceBroken, "InstanceBroken", false, "Bad instance.toml file"},
    {InstallErrorKind::Zip, "Zip", true, ""},
    {InstallErrorKind::NoAvailableForgeVersion, "NoAvailableForgeVersion", false, "No available forge version"},
    {InstallErrorKind::InvalidForgeVersion, "InvalidForgeVersion", false, "Could not understand forge version"},
    {InstallErrorKind::ForgeInstallerFailed, "ForgeInstallerFailed", false, "Failed to run forge installer"},
    {InstallErrorKind::NeoforgeInstallerFailed, "NeoforgeInstallerFailed", false, "Failed to run neoforge installer"},
    {InstallErrorKind::InvalidVersionJson, "InvalidVersionJson", true, "Invalid version.json, missing {}"},
    {InstallErrorKind::VersionMetadataNotfound, "VersionMetadataNotfound", false,
     "Version metadata not found in version manifest"},
    {InstallErrorKind::JsonParse, "JsonParse", true, ""},
    {InstallErrorKind::ResolveVersionJsonFailed, "ResolveVersionJsonFailed", true, ""},
    {InstallErrorKind::ChecksumMissmatch, "ChecksumMissmatch", true, ""},
    {InstallErrorKind::UrlParse, "UrlParse", true, ""},
    {InstallErrorKind::NoSupportedJavaRuntime, "NoSupportedJavaRuntime", false, "No supported java runtime"},
    {InstallErrorKind::InvalidAuthlibResponse, "InvalidAuthlibResponse", false, "Invalid authlib version response"},
    {InstallErrorKind::ChunkLengthMismatch, "ChunkLengthMismatch", false, "Chunk length mismatch"},
    {InstallErrorKind::Aborted, "Aborted", true, ""},
}};
// The argument serves only to select this overload by its type; its value is ignored, and the
// shared table is returned by reference.
constexpr const auto& kind_rows(InstallErrorKind) { return kInstallErrorKinds; }

// Adds no data to the base, only named ways to fill its kind and message.
struct InstallError : core::Error<InstallErrorKind, InstallErrorKind::Io> {
  static InstallError of(Kind kind, std::string message = {}) { return {kind, std::move(message)}; }
  // Keeps just the text of the code. Its number and category are lost, so a caller that must
  // branch on them has to do so before converting.
  static InstallError io(const std::error_code& ec) { return {Kind::Io, ec.message()}; }
  static InstallError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static InstallError network(std::string text) { return {Kind::Network, std::move(text)}; }
  static InstallError json_parse(std::string text) { return {Kind::JsonParse, std::move(text)}; }
  // Whatever kind the version library reported, the result is this single kind; the original
  // reason survives only in the text.
  static InstallError resolve_failed(const version::VersionError& e) {
    return {Kind::ResolveVersionJsonFailed, e.text()};
  }
  // Takes the bare name of the absent member, not a sentence, because the table's text already has
  // a place for it: "libraries" belongs in "Invalid version.json, missing {}".
  static InstallError invalid_version_json(std::string member) { return {Kind::InvalidVersionJson, std::move(member)}; }
  static InstallError checksum_mismatch(std::string text) { return {Kind::ChecksumMissmatch, std::move(text)}; }
  // A cancelled task, named by the identifier its run was given.
  static InstallError cancelled(std::uint64_t task_id) { return {Kind::Aborted, core::cancelled_task_text(task_id)}; }
};

using core::carries_value;
using core::kind_name;
using core::to_error_record;

// The download engine's failure, carrying the same value.
InstallError from_download_error(const download::DownloadError& error);

}  // namespace tovel::install
