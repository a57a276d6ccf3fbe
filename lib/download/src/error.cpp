/*
 * Gives a download error its outward forms: the name of its kind, a sentence for logs and a record
 * made of name and message. The switches have no default branch, so a compiler can warn when a new
 * kind is left out.
 */
#include "tovel/download/error.hpp"

#include "tovel/core/error_record.hpp"

namespace tovel::download {

std::string_view kind_name(DownloadError::Kind kind) {
  switch (kind) {
    case DownloadError::Kind::Io: return "Io";
    case DownloadError::Kind::ChecksumMissmatch: return "ChecksumMissmatch";
    case DownloadError::Kind::Network: return "Network";
    case DownloadError::Kind::UrlParse: return "UrlParse";
    case DownloadError::Kind::ChunkLengthMismatch: return "ChunkLengthMismatch";
    case DownloadError::Kind::Aborted: return "Aborted";
  }
  // Reached only by a value outside the enum.
  return "Io";
}

std::string DownloadError::display() const {
  switch (kind) {
    case Kind::Io: return "I/O error: " + message;
    case Kind::ChecksumMissmatch: return "Checksum mismatch for " + message;
    case Kind::Network: return "Network error: " + message;
    case Kind::UrlParse: return "Invalid URL: " + message;
    case Kind::ChunkLengthMismatch: return "Chunk length mismatch";
    case Kind::Aborted: return "Download aborted: " + message;
  }
  return message;
}

core::OJson to_error_record(const DownloadError& error) {
  // This kind has no message, so its record is built from the name alone.
  if (error.kind == DownloadError::Kind::ChunkLengthMismatch) return core::error_record(kind_name(error.kind));
  return core::error_record(kind_name(error.kind), error.message);
}

}  // namespace tovel::download
