#pragma once
// Files the launcher owns are replaced atomically: a temporary sibling is
// written and synced, then renamed over the target, then the folder is synced.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tovel::core {

// `mode` is applied to the new file before it takes the target's place.
std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target,
                                                       std::string_view bytes, unsigned mode = 0644);

// Reads a whole file.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// A name for a temporary sibling of `target` that no other writer in this process uses.
std::filesystem::path temp_sibling(const std::filesystem::path& target);

}  // namespace tovel::core
