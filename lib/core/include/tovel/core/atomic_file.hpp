#pragma once
// Files the launcher owns are replaced atomically: a temporary sibling is
// written and synced, then renamed over the target, then the folder is synced.
//
// What sits at a path may be anything the player or another program put
// there. Reading opens without blocking and accepts only regular files up to
// a size cap, so a FIFO or a link to a device never hangs or floods a caller.
// Writing goes through a symbolic link to its target, so the link stays, and
// leaves a file the player made read-only alone.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>

namespace tovel::core {

enum class FileErrc {
  not_regular = 1,  // a FIFO, device, socket or folder where a file was expected
  too_large,        // larger than the reader's cap
  too_many_links,   // a chain of symbolic links that does not end
};
const std::error_category& file_category();
std::error_code make_error_code(FileErrc e);

struct ReadLimits {
  // Far above any settings, store or version file the launcher reads.
  std::size_t max_bytes = std::size_t{256} << 20;
  // Exactly as many bytes as the file's size says: a kernel file (/proc/...)
  // that reports no size yet has content, or a file that changes while it is
  // read, is refused as not regular.
  bool exact_size = false;
};

struct WriteOptions {
  // The mode of a new file; also of a replaced one unless `keep_mode`.
  unsigned mode = 0644;
  // A replaced file keeps the mode it had (the player's choice).
  bool keep_mode = false;
};

// Reads a whole regular file (through symbolic links).
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path, ReadLimits limits = {});

std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                       WriteOptions options);
// `mode` is applied to the new file before it takes the target's place.
std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                       unsigned mode = 0644);

// Where a write of `path` lands: the end of its chain of symbolic links, or
// `path` itself. A dangling link names the file it would create.
std::expected<std::filesystem::path, std::error_code> resolve_final_link(const std::filesystem::path& path);

// A name for a temporary sibling of `target` that no other writer in this process uses:
// ".<name>.<pid>.<n>.tmp". A folder filled before it takes its place is named so too.
std::filesystem::path temp_sibling(const std::filesystem::path& target);
// Whether `name` has the form temp_sibling gives.
bool is_temporary_name(std::string_view name);

// Removes temporary siblings of `target` left by processes that are no longer
// alive (an interrupted save); returns how many were removed. A temporary
// folder goes with everything in it.
std::size_t sweep_stale_siblings(const std::filesystem::path& target);
// The same for every entry of `folder` (not inside its subfolders).
std::size_t sweep_stale_temporaries(const std::filesystem::path& folder);
// The same for every entry of `folder` and its subfolders; links are not
// followed. Ends early, with what was removed so far, when `stop` is requested.
std::size_t sweep_stale_temporaries_under(const std::filesystem::path& folder, std::stop_token stop = {});

// Removes `name` in the folder open as `parent`, with everything in it,
// without following any link: every step opens relative to a folder already
// held open, with O_NOFOLLOW, so a link swapped in anywhere is removed itself.
std::error_code remove_tree_at(int parent, const char* name);

}  // namespace tovel::core

template <>
struct std::is_error_code_enum<tovel::core::FileErrc> : std::true_type {};
