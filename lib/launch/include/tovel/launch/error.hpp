#pragma once
// Why a launch failed, as the interface receives it: {"kind"[, "message"]}.

#include <array>
#include <string>
#include <string_view>
#include <system_error>

#include "tovel/core/error.hpp"
#include "tovel/core/json.hpp"
#include "tovel/download/error.hpp"
#include "tovel/install/error.hpp"
#include "tovel/instance/instance_error.hpp"
#include "tovel/java_runtime/error.hpp"
#include "tovel/version/error.hpp"

namespace tovel::launch {

// Declaration order and spelling are the interface's kinds.
enum class LaunchErrorKind {
  AnothorInstanceLaunching,
  Io,
  VersionJsonParse,
  InvalidVersionJson,
  InvalidMinecraftVersion,
  InvalidProfile,
  InvalidInstance,
  DecompressionFailed,
  Network,
  ChunkLengthMismatch,
  TakeMinecraftStdoutFailed,
  NoSuitableJavaRuntime,
  AccountError,
  Aborted,
  ChecksumMissmatch,
  Other,
  // The game ended with an error before its window came up.
  MinecraftExited,
};

inline constexpr std::array<core::KindRow<LaunchErrorKind>, 17> kLaunchErrorKinds{{
    {LaunchErrorKind::AnothorInstanceLaunching, "AnothorInstanceLaunching", false, "Another instance is launching"},
    {LaunchErrorKind::Io, "Io", true, ""},
    {LaunchErrorKind::VersionJsonParse, "VersionJsonParse", true, ""},
    {LaunchErrorKind::InvalidVersionJson, "InvalidVersionJson", true, "Bad Version JSON, missing: {}"},
    {LaunchErrorKind::InvalidMinecraftVersion, "InvalidMinecraftVersion", false, "Invalid Minecraft version"},
    {LaunchErrorKind::InvalidProfile, "InvalidProfile", false, "Invalid Profile"},
    {LaunchErrorKind::InvalidInstance, "InvalidInstance", true, "Instance broken: {}"},
    {LaunchErrorKind::DecompressionFailed, "DecompressionFailed", true, ""},
    {LaunchErrorKind::Network, "Network", true, ""},
    {LaunchErrorKind::ChunkLengthMismatch, "ChunkLengthMismatch", false, "Chunk length mismatch"},
    {LaunchErrorKind::TakeMinecraftStdoutFailed, "TakeMinecraftStdoutFailed", false,
     "Unabled to take Minecraft stdout"},
    {LaunchErrorKind::NoSuitableJavaRuntime, "NoSuitableJavaRuntime", false, "No suitable Java runtime found"},
    {LaunchErrorKind::AccountError, "AccountError", true, ""},
    {LaunchErrorKind::Aborted, "Aborted", true, ""},
    {LaunchErrorKind::ChecksumMissmatch, "ChecksumMissmatch", true, ""},
    {LaunchErrorKind::Other, "Other", false, "Unhandled Error"},
    {LaunchErrorKind::MinecraftExited, "MinecraftExited", true, "Minecraft exits with {}"},
}};
constexpr const auto& kind_rows(LaunchErrorKind) { return kLaunchErrorKinds; }

using core::kind_name;

// Why a launch failed, carrying the value's text (empty for unit kinds).
struct LaunchError : core::Error<LaunchErrorKind, LaunchErrorKind::Other> {
  core::OJson account_record;  // AccountError: the account error's own record

  static LaunchError of(Kind kind, std::string text = {}) { return {kind, std::move(text), {}}; }
  static LaunchError io(const std::error_code& ec) { return of(Kind::Io, ec.message()); }

  bool operator==(const LaunchError&) const = default;
};

// The message is the display text ("Instance broken: …"), and for
// AccountError the account error's own record.
core::OJson to_error_record(const LaunchError& error);

LaunchError launch_error_from_download_error(const download::DownloadError& error);
LaunchError launch_error_from_install_error(const install::InstallError& error);
LaunchError launch_error_from_version_error(const version::VersionError& error);
LaunchError launch_error_from_instance_error(const instance::InstanceError& error);
LaunchError launch_error_from_java_error(const java_runtime::Error& error);

}  // namespace tovel::launch
