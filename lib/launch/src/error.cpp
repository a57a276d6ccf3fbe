/*
 * Translates the errors of the download, install, version, instance and Java modules into
 * LaunchError, and writes a LaunchError as a record. The translators sit where a module's result
 * enters launch code, so callers further up handle a single type. Each one decides which kinds
 * keep their message and which are reduced to a bare kind.
 */
#include "tovel/launch/error.hpp"

#include "tovel/core/error_record.hpp"

namespace tovel::launch {

using Kind = LaunchError::Kind;

// There are three shapes: the name alone when the error carries nothing, the name with the account
// record, or the name with the display text. The carries test has to come first, since the other
// two assume a payload.
core::OJson to_error_record(const LaunchError& error) {
  if (!error.carries()) return core::error_record(error.name());
  if (error.kind == Kind::AccountError) return core::error_record(error.name(), error.account_record);
  return core::error_record(error.name(), error.display());
}

// The switch has no default, so a compiler with switch warnings points out a newly added kind. The
// return after it covers values outside the enum. A URL that cannot be parsed becomes Other and
// loses its message.
LaunchError launch_error_from_download_error(const download::DownloadError& error) {
  using D = download::DownloadError::Kind;
  switch (error.kind) {
    case D::Io:
      return LaunchError::of(Kind::Io, error.message);
    case D::ChecksumMissmatch:
      return LaunchError::of(Kind::ChecksumMissmatch, error.message);
    case D::ChunkLengthMismatch:
      return LaunchError::of(Kind::ChunkLengthMismatch);
    case D::Network:
      return LaunchError::of(Kind::Network, error.message);
    case D::Aborted:
      return LaunchError::of(Kind::Aborted, error.message);
    case D::UrlParse:
      return LaunchError::of(Kind::Other);
  }
  return LaunchError::of(Kind::Other);
}

// Kinds not listed fall to Other, so a new install error needs a case here to be told apart.
LaunchError launch_error_from_install_error(const install::InstallError& error) {
  using I = install::InstallError::Kind;
  switch (error.kind) {
    case I::Io:
      return LaunchError::of(Kind::Io, error.message);
    case I::Network:
      return LaunchError::of(Kind::Network, error.message);
    case I::JsonParse:
      return LaunchError::of(Kind::VersionJsonParse, error.message);
    case I::InvalidVersionJson:
      return LaunchError::of(Kind::InvalidVersionJson, error.message);
    case I::InstanceBroken:
      return LaunchError::of(Kind::InvalidInstance);
    default:
      return LaunchError::of(Kind::Other);
  }
}

// Text that is not valid JSON keeps the parser's message as VersionJsonParse, while a
// BadVersionJson passes on its kind alone.
LaunchError launch_error_from_version_error(const version::VersionError& error) {
  using V = version::VersionErrorKind;
  switch (error.kind) {
    case V::Io:
      return LaunchError::of(Kind::Io, error.message);
    case V::Json:
      return LaunchError::of(Kind::VersionJsonParse, error.message);
    case V::BadVersionJson:
      return LaunchError::of(Kind::InvalidVersionJson);
    case V::InvalidMinecraftVersion:
      return LaunchError::of(Kind::InvalidMinecraftVersion);
  }
  return LaunchError::of(Kind::Other);
}

// A bad config gets the same fixed text that load_resolved_version uses for a bad directory name.
LaunchError launch_error_from_instance_error(const instance::InstanceError& error) {
  using I = instance::InstanceErrorKind;
  switch (error.kind) {
    case I::Io:
      return LaunchError::of(Kind::Io, error.message);
    case I::InvalidInstanceConfig:
      return LaunchError::of(Kind::InvalidInstance, "Invalid instance config");
    case I::TomlSerialize:
      return LaunchError::of(Kind::InvalidInstance, error.text());
  }
  return LaunchError::of(Kind::Other);
}

// Like the install translation, this sends unlisted kinds to Other without a message.
LaunchError launch_error_from_java_error(const java_runtime::Error& error) {
  using J = java_runtime::ErrorKind;
  switch (error.kind) {
    case J::NoSuitableJavaRuntime:
      return LaunchError::of(Kind::NoSuitableJavaRuntime);
    case J::Io:
      return LaunchError::of(Kind::Io, error.message);
    default:
      return LaunchError::of(Kind::Other);
  }
}

}  // namespace tovel::launch
