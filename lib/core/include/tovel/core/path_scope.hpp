#pragma once
// Names and paths that come from outside (the page, a download request, a
// downloaded record) and are about to reach the file system.
//
// A name that becomes one folder or file under a root (an instance id, a save
// folder, a version id) must be one plain name. A path is judged by where it
// really leads: every component is resolved in turn, as the kernel resolves
// it, so a link is followed where it stands and ".." is taken on the real
// folder. A judgement made on the text, or one that stops resolving at the
// first missing component, can be walked out of: "<root>/missing/../out/file"
// reads as "<root>/out/file", and is written through "out" if that is a link.

#include <expected>
#include <filesystem>
#include <string_view>

namespace tovel::core {

// Not empty, not "." or "..", without "/", "\" or ":" (a drive or a stream
// on Windows), and without control characters (a name also reaches logs and
// scripts): neither ASCII nor C1 ones, nor the Unicode line and paragraph
// separators (U+2028, U+2029), nor the bidirectional controls (U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069), which make a name show as another.
bool is_plain_name(std::string_view name);

enum class PathMiss {
  Missing,  // a component does not exist (or cannot be looked at), or links loop
  Outside,  // the path leads out of the scope, or is relative
  Invalid,  // it holds a NUL character: the system would read only the text before it
  TooLong,  // it, or where it leads, is longer than the system takes (PATH_MAX)
};

enum class MissingTail {
  Refused,  // every component must exist: a file to read or open
  // A file about to be made: from the first missing component on, the path
  // is kept as written (what does not exist holds no link), until a ".."
  // steps back over it to a folder that exists.
  Allowed,
};

// The real form of an absolute path: no link, ".", ".." or empty component left.
// The path is walked once, each component looked up in the folder the previous
// one opened, so the cost grows with the path's length, not its square.
std::expected<std::filesystem::path, PathMiss> real_path(const std::filesystem::path& path,
                                                         MissingTail tail = MissingTail::Refused);

// Whether the real path `path` is `root` itself or lies below it.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root);

// The real form of `path` when it lies strictly below `root` (which is
// resolved the same way, and may not exist yet).
std::expected<std::filesystem::path, PathMiss> resolve_below(const std::filesystem::path& path,
                                                             const std::filesystem::path& root, MissingTail tail);

}  // namespace tovel::core
