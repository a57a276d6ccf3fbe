/*
 * Maps a download failure onto the loader's kind of the same name and carries its text along,
 * apart from ChunkLengthMismatch, whose text is fixed in the table.
 */
#include "tovel/loader/error.hpp"

namespace tovel::loader {

LoaderError from_download_error(const download::DownloadError& error) {
  using D = download::DownloadError::Kind;
  using K = LoaderError::Kind;
  switch (error.kind) {
    case D::Io:
      return LoaderError::of(K::Io, error.message);
    case D::ChecksumMissmatch:
      return LoaderError::of(K::ChecksumMissmatch, error.message);
    case D::Network:
      return LoaderError::of(K::Network, error.message);
    case D::UrlParse:
      return LoaderError::of(K::UrlParse, error.message);
    case D::ChunkLengthMismatch:
      return LoaderError::of(K::ChunkLengthMismatch);
    case D::Aborted:
      return LoaderError::of(K::Aborted, error.message);
  }
  // Reached for a kind value outside the cases above; the text is kept under Io.
  return LoaderError::of(K::Io, error.message);
}

}  // namespace tovel::loader
