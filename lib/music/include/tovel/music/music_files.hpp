#pragma once
// The audio files of the music folder, for the interface's player.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "tovel/core/json_fwd.hpp"

namespace tovel::music {

struct MusicFile {
  std::string name;  // the file name with its extension
  std::string path;  // the full path; ill-formed UTF-8 of the folder replaced

  bool operator==(const MusicFile&) const = default;
};

void to_json(core::OJson& j, const MusicFile& file);

// The folder could not be listed.
struct MusicError {
  std::string message;  // the operating system's text
};

core::OJson to_error_record(const MusicError& error);

// The files directly in `folder` (links followed) whose extension is an audio
// one, sorted by their lower-cased names; names that are not UTF-8 are left out.
std::expected<std::vector<MusicFile>, MusicError> list_music_files(const std::filesystem::path& folder);

// `text` lower-cased code point by code point (valid UTF-8 in, UTF-8 out).
std::string lower_case(std::string_view text);

}  // namespace tovel::music
