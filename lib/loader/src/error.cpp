#include "tovel/loader/error.hpp"

namespace tovel::loader {

std::string_view kind_name(LoaderError::Kind kind) {
  using K = LoaderError::Kind;
  switch (kind) {
    case K::Io: return "Io";
    case K::Network: return "Network";
    case K::Zip: return "Zip";
    case K::InvalidForgeVersion: return "InvalidForgeVersion";
    case K::ForgeInstallerFailed: return "ForgeInstallerFailed";
    case K::NeoforgeInstallerFailed: return "NeoforgeInstallerFailed";
    case K::InvalidVersionJson: return "InvalidVersionJson";
    case K::JsonParse: return "JsonParse";
    case K::ResolveVersionJsonFailed: return "ResolveVersionJsonFailed";
    case K::ChecksumMissmatch: return "ChecksumMissmatch";
    case K::UrlParse: return "UrlParse";
    case K::ChunkLengthMismatch: return "ChunkLengthMismatch";
    case K::Aborted: return "Aborted";
  }
  return "Io";
}

bool carries_value(LoaderError::Kind kind) {
  using K = LoaderError::Kind;
  return kind != K::InvalidForgeVersion && kind != K::ForgeInstallerFailed && kind != K::NeoforgeInstallerFailed && kind != K::ChunkLengthMismatch;
}

std::string LoaderError::display() const {
  switch (kind) {
    case Kind::InvalidForgeVersion: return "Could not understand forge version";
    case Kind::ForgeInstallerFailed: return "Failed to run forge installer";
    case Kind::NeoforgeInstallerFailed: return "Failed to run neoforge installer";
    case Kind::ChunkLengthMismatch: return "Chunk length mismatch";
    case Kind::InvalidVersionJson: return "Invalid version.json, missing " + message;
    default: return message;
  }
}

core::OJson to_error_record(const LoaderError& error) {
  core::OJson j = core::OJson::object();
  j["kind"] = std::string(kind_name(error.kind));
  if (carries_value(error.kind)) j["message"] = error.message;
  return j;
}

LoaderError from_download_error(const download::DownloadError& error) {
  using D = download::DownloadError::Kind;
  using K = LoaderError::Kind;
  switch (error.kind) {
    case D::Io: return {K::Io, error.message};
    case D::ChecksumMissmatch: return {K::ChecksumMissmatch, error.message};
    case D::Network: return {K::Network, error.message};
    case D::UrlParse: return {K::UrlParse, error.message};
    case D::ChunkLengthMismatch: return {K::ChunkLengthMismatch, {}};
    case D::Aborted: return {K::Aborted, error.message};
  }
  return {K::Io, error.message};
}

}  // namespace tovel::loader
