/*
 * Turns a failure of the download engine into the install task's own error, keeping its kind and,
 * except for a chunk length mismatch, its message.
 */
#include "tovel/install/error.hpp"

namespace tovel::install {

using Kind = InstallError::Kind;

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
  // Reached only by a kind the switch does not list, which then counts as an I/O error.
  return InstallError::io(error.message);
}

}  // namespace tovel::install
