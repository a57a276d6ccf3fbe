#include "tovel/launch/error.hpp"

#include <fmt/format.h>

#include "tovel/core/error_record.hpp"

namespace tovel::launch {

using Kind = LaunchError::Kind;

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::AnothorInstanceLaunching: return "AnothorInstanceLaunching";
    case Kind::Io: return "Io";
    case Kind::VersionJsonParse: return "VersionJsonParse";
    case Kind::InvalidVersionJson: return "InvalidVersionJson";
    case Kind::InvalidMinecraftVersion: return "InvalidMinecraftVersion";
    case Kind::InvalidProfile: return "InvalidProfile";
    case Kind::InvalidInstance: return "InvalidInstance";
    case Kind::DecompressionFailed: return "DecompressionFailed";
    case Kind::Network: return "Network";
    case Kind::ChunkLengthMismatch: return "ChunkLengthMismatch";
    case Kind::TakeMinecraftStdoutFailed: return "TakeMinecraftStdoutFailed";
    case Kind::NoSuitableJavaRuntime: return "NoSuitableJavaRuntime";
    case Kind::AccountError: return "AccountError";
    case Kind::Aborted: return "Aborted";
    case Kind::ChecksumMissmatch: return "ChecksumMissmatch";
    case Kind::Other: return "Other";
    case Kind::MinecraftExited: return "MinecraftExited";
  }
  return "Other";
}

bool LaunchError::carries_value() const {
  switch (kind) {
    case Kind::Io:
    case Kind::VersionJsonParse:
    case Kind::InvalidVersionJson:
    case Kind::InvalidInstance:
    case Kind::DecompressionFailed:
    case Kind::Network:
    case Kind::AccountError:
    case Kind::Aborted:
    case Kind::ChecksumMissmatch:
    case Kind::MinecraftExited:
      return true;
    default:
      return false;
  }
}

std::string LaunchError::display() const {
  switch (kind) {
    case Kind::AnothorInstanceLaunching: return "Another instance is launching";
    case Kind::InvalidVersionJson: return fmt::format("Bad Version JSON, missing: {}", text);
    case Kind::InvalidMinecraftVersion: return "Invalid Minecraft version";
    case Kind::InvalidProfile: return "Invalid Profile";
    case Kind::InvalidInstance: return fmt::format("Instance broken: {}", text);
    case Kind::ChunkLengthMismatch: return "Chunk length mismatch";
    case Kind::TakeMinecraftStdoutFailed: return "Unabled to take Minecraft stdout";
    case Kind::NoSuitableJavaRuntime: return "No suitable Java runtime found";
    case Kind::Other: return "Unhandled Error";
    case Kind::MinecraftExited: return fmt::format("Minecraft exits with {}", text);
    default: return text;
  }
}

core::OJson to_error_record(const LaunchError& error) {
  if (!error.carries_value()) return core::error_record(kind_name(error.kind));
  if (error.kind == Kind::AccountError) return core::error_record(kind_name(error.kind), error.account_record);
  return core::error_record(kind_name(error.kind), error.display());
}

LaunchError launch_error_from_download_error(const download::DownloadError& error) {
  using D = download::DownloadError::Kind;
  switch (error.kind) {
    case D::Io: return LaunchError::of(Kind::Io, error.message);
    case D::ChecksumMissmatch: return LaunchError::of(Kind::ChecksumMissmatch, error.message);
    case D::ChunkLengthMismatch: return LaunchError::of(Kind::ChunkLengthMismatch);
    case D::Network: return LaunchError::of(Kind::Network, error.message);
    case D::Aborted: return LaunchError::of(Kind::Aborted, error.message);
    case D::UrlParse: return LaunchError::of(Kind::Other);
  }
  return LaunchError::of(Kind::Other);
}

LaunchError launch_error_from_install_error(const install::InstallError& error) {
  using I = install::InstallError::Kind;
  switch (error.kind) {
    case I::Io: return LaunchError::of(Kind::Io, error.message);
    case I::Network: return LaunchError::of(Kind::Network, error.message);
    case I::JsonParse: return LaunchError::of(Kind::VersionJsonParse, error.message);
    case I::InvalidVersionJson: return LaunchError::of(Kind::InvalidVersionJson, error.message);
    case I::InstanceBroken: return LaunchError::of(Kind::InvalidInstance);
    default: return LaunchError::of(Kind::Other);
  }
}

LaunchError launch_error_from_version_error(const version::VersionError& error) {
  using V = version::VersionErrorKind;
  switch (error.kind) {
    case V::Io: return LaunchError::of(Kind::Io, error.detail);
    case V::Json: return LaunchError::of(Kind::VersionJsonParse, error.detail);
    case V::BadVersionJson: return LaunchError::of(Kind::InvalidVersionJson);
    case V::InvalidMinecraftVersion: return LaunchError::of(Kind::InvalidMinecraftVersion);
  }
  return LaunchError::of(Kind::Other);
}

LaunchError launch_error_from_instance_error(const instance::InstanceError& error) {
  using I = instance::InstanceErrorKind;
  switch (error.kind) {
    case I::Io: return LaunchError::of(Kind::Io, error.carried);
    case I::InvalidInstanceConfig: return LaunchError::of(Kind::InvalidInstance, "Invalid instance config");
    case I::TomlSerialize: return LaunchError::of(Kind::InvalidInstance, error.text());
  }
  return LaunchError::of(Kind::Other);
}

LaunchError launch_error_from_java_error(const java_runtime::Error& error) {
  using J = java_runtime::ErrorKind;
  switch (error.kind) {
    case J::NoSuitableJavaRuntime: return LaunchError::of(Kind::NoSuitableJavaRuntime);
    case J::Io: return LaunchError::of(Kind::Io, error.text);
    default: return LaunchError::of(Kind::Other);
  }
}

}  // namespace tovel::launch
