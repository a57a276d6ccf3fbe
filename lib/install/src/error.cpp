#include "tovel/install/error.hpp"

#include <array>

#include "tovel/core/error_record.hpp"

namespace tovel::install {

namespace {

using Kind = InstallError::Kind;

struct KindInfo {
  std::string_view name;
  bool carries;
  std::string_view text;  // the fixed sentence; "{}" stands for the carried text
};

constexpr std::array<KindInfo, 20> kKinds{{
    {"AlreadyInstalling", false, "Another instance is installing"},
    {"Io", true, ""},
    {"InvalidInstanceConfig", false, "Invalid instance config"},
    {"Network", true, ""},
    {"InstanceBroken", false, "Bad instance.toml file"},
    {"Zip", true, ""},
    {"NoAvailableForgeVersion", false, "No available forge version"},
    {"InvalidForgeVersion", false, "Could not understand forge version"},
    {"ForgeInstallerFailed", false, "Failed to run forge installer"},
    {"NeoforgeInstallerFailed", false, "Failed to run neoforge installer"},
    {"InvalidVersionJson", true, "Invalid version.json, missing {}"},
    {"VersionMetadataNotfound", false, "Version metadata not found in version manifest"},
    {"JsonParse", true, ""},
    {"ResolveVersionJsonFailed", true, ""},
    {"ChecksumMissmatch", true, ""},
    {"UrlParse", true, ""},
    {"NoSupportedJavaRuntime", false, "No supported java runtime"},
    {"InvalidAuthlibResponse", false, "Invalid authlib version response"},
    {"ChunkLengthMismatch", false, "Chunk length mismatch"},
    {"Aborted", true, ""},
}};

const KindInfo& info(Kind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

}  // namespace

std::string_view kind_name(Kind kind) { return info(kind).name; }

bool carries_value(Kind kind) { return info(kind).carries; }

std::string InstallError::display() const {
  const auto& i = info(kind);
  if (i.text.empty()) return message;
  std::string out(i.text);
  if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, message);
  return out;
}

core::OJson to_error_record(const InstallError& error) {
  if (!carries_value(error.kind)) return core::error_record(kind_name(error.kind));
  return core::error_record(kind_name(error.kind), core::OJson(error.message));
}

InstallError from_download_error(const download::DownloadError& error) {
  using D = download::DownloadError::Kind;
  switch (error.kind) {
    case D::Io:
      return InstallError::io(error.message);
    case D::ChecksumMissmatch:
      return InstallError::checksum_mismatch(error.message);
    case D::Network:
      return InstallError::network(error.message);
    case D::UrlParse:
      return InstallError::of(Kind::UrlParse, error.message);
    case D::ChunkLengthMismatch:
      return InstallError::of(Kind::ChunkLengthMismatch);
    case D::Aborted:
      return InstallError::of(Kind::Aborted, error.message);
  }
  return InstallError::io(error.message);
}

}  // namespace tovel::install
