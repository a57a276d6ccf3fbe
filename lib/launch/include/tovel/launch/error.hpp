#pragma once
// Why a launch failed, as the interface receives it: {"kind"[, "message"]}.

#include <string>
#include <string_view>
#include <system_error>

#include "tovel/core/json.hpp"
#include "tovel/download/error.hpp"
#include "tovel/install/error.hpp"
#include "tovel/instance/instance_error.hpp"
#include "tovel/java_runtime/error.hpp"
#include "tovel/version/error.hpp"

namespace tovel::launch {

struct LaunchError {
  // Declaration order and spelling are the interface's kinds.
  enum class Kind {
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

  Kind kind = Kind::Other;
  std::string text;             // the carried value's text (empty for unit kinds)
  core::OJson account_record;   // AccountError: the account error's own record

  static LaunchError of(Kind kind, std::string text = {}) { return {kind, std::move(text), {}}; }
  static LaunchError io(const std::error_code& ec) { return of(Kind::Io, ec.message()); }

  // The display text ("Another instance is launching", "Instance broken: …", …).
  std::string display() const;
  bool carries_value() const;

  bool operator==(const LaunchError&) const = default;
};

std::string_view kind_name(LaunchError::Kind kind);

core::OJson to_error_record(const LaunchError& error);

LaunchError launch_error_from_download_error(const download::DownloadError& error);
LaunchError launch_error_from_install_error(const install::InstallError& error);
LaunchError launch_error_from_version_error(const version::VersionError& error);
LaunchError launch_error_from_instance_error(const instance::InstanceError& error);
LaunchError launch_error_from_java_error(const java_runtime::Error& error);

}  // namespace tovel::launch
