/*
 * Holds the failure value that download calls return: a kind and a text, built by factories that
 * accept an error code, an HTTP error or a URL error and keep only its message. A table ties each
 * kind to its name, a flag and a sentence with a slot for the text. The overload that returns the
 * table is chosen by the enum type alone, and its argument is not read.
 */
#pragma once
// Why a download failed.

#include <array>
#include <string>
#include <string_view>
#include <system_error>

#include "tovel/core/error.hpp"
#include "tovel/core/url.hpp"
#include "tovel/http/client.hpp"

namespace tovel::download {

// Declared in the order the interface knows them; the names are its kinds.
enum class DownloadErrorKind { Io, ChecksumMissmatch, Network, UrlParse, ChunkLengthMismatch, Aborted };

// The array size is written out, so a new kind needs its own row and a larger count.
// ChunkLengthMismatch is the one row with false and no {} in its sentence.
inline constexpr std::array<core::KindRow<DownloadErrorKind>, 6> kDownloadErrorKinds{{
    {DownloadErrorKind::Io, "Io", true, "I/O error: {}"},
    {DownloadErrorKind::ChecksumMissmatch, "ChecksumMissmatch", true, "Checksum mismatch for {}"},
    {DownloadErrorKind::Network, "Network", true, "Network error: {}"},
    {DownloadErrorKind::UrlParse, "UrlParse", true, "Invalid URL: {}"},
    {DownloadErrorKind::ChunkLengthMismatch, "ChunkLengthMismatch", false, "Chunk length mismatch"},
    {DownloadErrorKind::Aborted, "Aborted", true, "Download aborted: {}"},
}};
constexpr const auto& kind_rows(DownloadErrorKind) { return kDownloadErrorKinds; }

using core::kind_name;
using core::to_error_record;

// `display()` is the sentence for logs and for errors that wrap this one.
struct DownloadError : core::Error<DownloadErrorKind> {
  static DownloadError io(const std::error_code& ec) { return {Kind::Io, ec.message()}; }
  static DownloadError io(std::string text) { return {Kind::Io, std::move(text)}; }
  // The text is the address of the file, not the digests that differed.
  static DownloadError checksum_mismatch(std::string url) { return {Kind::ChecksumMissmatch, std::move(url)}; }
  static DownloadError network(const http::Error& e) { return {Kind::Network, e.message}; }
  static DownloadError url_parse(const core::UrlError& e) { return {Kind::UrlParse, e.message}; }
  // The message stays empty, as the sentence for this kind has no slot for one.
  static DownloadError chunk_length_mismatch() { return {Kind::ChunkLengthMismatch, {}}; }
  static DownloadError aborted() { return {Kind::Aborted, "task was cancelled"}; }
};

}  // namespace tovel::download
