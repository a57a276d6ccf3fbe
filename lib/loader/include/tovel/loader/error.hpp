/*
 * Gives the loader's failures one value type: a kind plus a free text. Library code builds it
 * through the short factories, or converts a download failure with from_download_error, and hands
 * it back inside std::expected. The table holds each kind's name and fixed text, and kind_rows
 * lets the shared helpers in core find that table from the kind's type.
 */
#pragma once
// Why a mod-loader step failed. The kinds carry the names the install task
// answers with, so the task maps them one to one onto its own error.

#include <array>
#include <string>
#include <string_view>
#include <system_error>

#include "tovel/core/error.hpp"
#include "tovel/download/error.hpp"
#include "tovel/version/error.hpp"

namespace tovel::loader {

// A new kind needs an enumerator, a table row and a larger array size. More than 13 rows do not
// compile, while a size raised without a row leaves an empty row at the end.
enum class LoaderErrorKind {
  Io,
  Network,
  Zip,
  InvalidForgeVersion,
  ForgeInstallerFailed,
  NeoforgeInstallerFailed,
  InvalidVersionJson,
  JsonParse,
  ResolveVersionJsonFailed,
  ChecksumMissmatch,
  UrlParse,
  ChunkLengthMismatch,
  Aborted,
};

// The install error record's names and texts.
inline constexpr std::array<core::KindRow<LoaderErrorKind>, 13> kLoaderErrorKinds{{
    {LoaderErrorKind::Io, "Io", true, ""},
    {LoaderErrorKind::Network, "Network", true, ""},
    {LoaderErrorKind::Zip, "Zip", true, ""},
    {LoaderErrorKind::InvalidForgeVersion, "InvalidForgeVersion", false, "Could not understand forge version"},
    {LoaderErrorKind::ForgeInstallerFailed, "ForgeInstallerFailed", false, "Failed to run forge installer"},
    {LoaderErrorKind::NeoforgeInstallerFailed, "NeoforgeInstallerFailed", false, "Failed to run neoforge installer"},
    {LoaderErrorKind::InvalidVersionJson, "InvalidVersionJson", true, "Invalid version.json, missing {}"},
    {LoaderErrorKind::JsonParse, "JsonParse", true, ""},
    {LoaderErrorKind::ResolveVersionJsonFailed, "ResolveVersionJsonFailed", true, ""},
    {LoaderErrorKind::ChecksumMissmatch, "ChecksumMissmatch", true, ""},
    {LoaderErrorKind::UrlParse, "UrlParse", true, ""},
    {LoaderErrorKind::ChunkLengthMismatch, "ChunkLengthMismatch", false, "Chunk length mismatch"},
    {LoaderErrorKind::Aborted, "Aborted", true, ""},
}};
// The argument's value is not read; its type alone selects this table among the overloads.
constexpr const auto& kind_rows(LoaderErrorKind) { return kLoaderErrorKinds; }

struct LoaderError : core::Error<LoaderErrorKind, LoaderErrorKind::Io> {
  // The text stays empty for kinds whose row already holds the full sentence, as install_forge
  // does with InvalidForgeVersion.
  static LoaderError of(Kind kind, std::string message = {}) { return {kind, std::move(message)}; }
  static LoaderError io(const std::error_code& ec) { return {Kind::Io, ec.message()}; }
  static LoaderError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static LoaderError network(std::string text) { return {Kind::Network, std::move(text)}; }
  static LoaderError json_parse(std::string text) { return {Kind::JsonParse, std::move(text)}; }
};

using core::carries_value;
using core::kind_name;
using core::to_error_record;

LoaderError from_download_error(const download::DownloadError& error);

}  // namespace tovel::loader
