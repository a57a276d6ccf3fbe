#pragma once
// Why a download failed.

#include <string>
#include <string_view>
#include <system_error>

#include "tovel/core/json.hpp"
#include "tovel/core/url.hpp"
#include "tovel/http/client.hpp"

namespace tovel::download {

struct DownloadError {
  // Declared in the order the interface knows them; the names are its kinds.
  enum class Kind { Io, ChecksumMissmatch, Network, UrlParse, ChunkLengthMismatch, Aborted };

  Kind kind;
  std::string message;  // the carried error's text; empty for ChunkLengthMismatch

  static DownloadError io(const std::error_code& ec) { return {Kind::Io, ec.message()}; }
  static DownloadError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static DownloadError checksum_mismatch(std::string url) { return {Kind::ChecksumMissmatch, std::move(url)}; }
  static DownloadError network(const http::Error& e) { return {Kind::Network, e.message}; }
  static DownloadError url_parse(const core::UrlError& e) { return {Kind::UrlParse, e.message}; }
  static DownloadError chunk_length_mismatch() { return {Kind::ChunkLengthMismatch, {}}; }
  static DownloadError aborted() { return {Kind::Aborted, "task was cancelled"}; }

  // A sentence for logs and for errors that wrap this one.
  std::string display() const;

  bool operator==(const DownloadError&) const = default;
};

std::string_view kind_name(DownloadError::Kind kind);

// {"kind": ...[, "message": ...]}; ChunkLengthMismatch carries nothing.
core::OJson to_error_record(const DownloadError& error);

}  // namespace tovel::download
