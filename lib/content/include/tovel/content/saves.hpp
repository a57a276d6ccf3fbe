#pragma once
// An instance's saves: their level.dat, icon and folder, and deleting one.

#include <expected>
#include <filesystem>
#include <string>

#include "tovel/content/error.hpp"
#include "tovel/core/json_fwd.hpp"
#include "tovel/core/plain_name.hpp"
#include "tovel/worldmap/nbt.hpp"

namespace tovel::content {

// A save folder's name from the page, refused at the command's boundary.
struct SaveFolderRefusal {
  static core::OJson refusal() {
    return to_error_record(ContentError::invalid_input("save folder is not a plain folder name"));
  }
};
using SaveFolderName = core::PlainName<SaveFolderRefusal>;

// The whole compound as JSON: numbers of every width as numbers, arrays as arrays.
core::OJson nbt_to_json(const worldmap::NbtCompound& compound);

// {"<save folder>": <its level.dat as JSON>, ...}; saves whose level.dat cannot be
// read are left out. Io when the saves folder cannot be listed.
std::expected<core::OJson, ContentError> list_levels(const std::filesystem::path& saves_dir);

// "data:image/png;base64," and the padded Base64 of the save's icon.png.
std::expected<std::string, ContentError> save_icon(const std::filesystem::path& save);

// Removes `name` under `saves_dir` and everything in it. A symbolic link met on
// the way, the save folder itself included, is removed as a link: nothing outside the save is touched.
std::expected<void, ContentError> delete_save(const std::filesystem::path& saves_dir, const std::string& name);

}  // namespace tovel::content
