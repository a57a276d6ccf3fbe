#pragma once
// authlib-injector, the Java agent that points the game at a Yggdrasil
// server. It is code run inside the game, so it is used only once its
// SHA-256 equals the digest the injector's service publishes with it.

#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "tovel/download/state.hpp"
#include "tovel/launch/error.hpp"

namespace tovel::launch {

// Reads `<base>/artifact/latest.json` ("download_url", "checksums"."sha256"),
// keeps an existing jar whose digest matches and otherwise fetches it again
// (the engine puts it in place only once its digest matched).
std::expected<void, LaunchError> install_authlib_injector(std::string_view service_base,
                                                          const std::filesystem::path& jar,
                                                          const download::DownloadState& progress,
                                                          std::stop_token stop);

// The body of a GET of the API root, or nothing when it does not arrive.
std::optional<std::string> fetch_yggdrasil_metadata(const std::string& api_root, std::stop_token stop);

}  // namespace tovel::launch
