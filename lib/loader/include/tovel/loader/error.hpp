#pragma once
// Why a mod-loader step failed. The kinds carry the names the install task
// answers with, so the task maps them one to one onto its own error.

#include <string>
#include <string_view>
#include <system_error>

#include "tovel/core/json.hpp"
#include "tovel/download/error.hpp"
#include "tovel/version/error.hpp"

namespace tovel::loader {

struct LoaderError {
  enum class Kind {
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

  Kind kind = Kind::Io;
  // The carried value as text; empty for the kinds that carry nothing.
  std::string message;

  static LoaderError of(Kind kind, std::string message = {}) { return {kind, std::move(message)}; }
  static LoaderError io(const std::error_code& ec) { return {Kind::Io, ec.message()}; }
  static LoaderError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static LoaderError network(std::string text) { return {Kind::Network, std::move(text)}; }
  static LoaderError json_parse(std::string text) { return {Kind::JsonParse, std::move(text)}; }

  std::string display() const;
  bool operator==(const LoaderError&) const = default;
};

std::string_view kind_name(LoaderError::Kind kind);
bool carries_value(LoaderError::Kind kind);
// {"kind": ...[, "message": ...]}, the install error record's form.
core::OJson to_error_record(const LoaderError& error);
LoaderError from_download_error(const download::DownloadError& error);

}  // namespace tovel::loader
