#pragma once
// Why installing a game version failed. Every install operation answers one of
// these kinds; the interface receives {"kind"[, "message"]}.

#include <string>
#include <string_view>
#include <system_error>

#include "tovel/core/json.hpp"
#include "tovel/core/task.hpp"
#include "tovel/download/error.hpp"
#include "tovel/version/error.hpp"

namespace tovel::install {

struct InstallError {
  // In the order the interface knows them; the names are its kinds.
  enum class Kind {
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
    NoSupportedJavaRuntime,
    InvalidAuthlibResponse,
    ChunkLengthMismatch,
    Aborted,
  };

  Kind kind = Kind::Io;
  // The carried value as text (empty for the kinds that carry nothing): the
  // carried error's own text, the missing member's name, or the mismatch text.
  std::string message;

  static InstallError of(Kind kind, std::string message = {}) { return {kind, std::move(message)}; }
  static InstallError io(const std::error_code& ec) { return {Kind::Io, ec.message()}; }
  static InstallError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static InstallError network(std::string text) { return {Kind::Network, std::move(text)}; }
  static InstallError json_parse(std::string text) { return {Kind::JsonParse, std::move(text)}; }
  static InstallError resolve_failed(const version::VersionError& e) {
    return {Kind::ResolveVersionJsonFailed, e.text()};
  }
  static InstallError invalid_version_json(std::string member) { return {Kind::InvalidVersionJson, std::move(member)}; }
  static InstallError checksum_mismatch(std::string text) { return {Kind::ChecksumMissmatch, std::move(text)}; }
  // A cancelled task, named by the identifier its run was given.
  static InstallError cancelled(std::uint64_t task_id) {
    return {Kind::Aborted, core::cancelled_task_text(task_id)};
  }

  // The sentence shown in logs and wrapped by other errors.
  std::string display() const;

  bool operator==(const InstallError&) const = default;
};

std::string_view kind_name(InstallError::Kind kind);
// Whether the kind carries a value (and so a `message` in its record).
bool carries_value(InstallError::Kind kind);

// {"kind": ...} or {"kind": ..., "message": ...}.
core::OJson to_error_record(const InstallError& error);

// The download engine's failure, carrying the same value.
InstallError from_download_error(const download::DownloadError& error);

}  // namespace tovel::install
