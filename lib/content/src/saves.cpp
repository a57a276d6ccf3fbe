/*
 * Lists the saves of an instance, reads their icons and deletes them. list_levels gathers the save
 * folders and then reads their level.dat files in parallel; read_level takes one file through a
 * size-limited read, gunzip, NBT parsing and conversion to JSON. nbt_to_json and nbt_value_to_json
 * call each other to walk nested compounds and lists. Deletion works from an open descriptor of
 * the saves folder and not from a joined path.
 */
#include "tovel/content/saves.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tbb/parallel_for.h>

#include <optional>
#include <vector>

#include "tovel/content/mod_metadata.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/base64.hpp"
#include "tovel/core/json.hpp"
#include "tovel/core/path_scope.hpp"
#include "tovel/core/utf8.hpp"
#include "tovel/worldmap/map_cache.hpp"
#include "tovel/worldmap/region.hpp"

namespace tovel::content {

namespace fs = std::filesystem;
namespace wm = tovel::worldmap;

namespace {

// The constexpr chain picks one conversion for each type the variant can hold. Compounds and lists
// recurse, so the JSON nests as deeply as the NBT does.
core::OJson nbt_value_to_json(const wm::NbtValue& value) {
  return std::visit(
      [](const auto& v) -> core::OJson {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, wm::NbtCompound>) {
          return nbt_to_json(v);
        } else if constexpr (std::is_same_v<T, wm::NbtList>) {
          core::OJson out = core::OJson::array();
          for (const auto& e : v) out.push_back(nbt_value_to_json(e));
          return out;
        } else if constexpr (std::is_same_v<T, wm::NbtBytes>) {
          core::OJson out = core::OJson::array();
          // NBT bytes are signed, so 0xFF comes out as -1 and not as 255.
          for (auto b : v) out.push_back(static_cast<std::int8_t>(b));
          return out;
        } else if constexpr (std::is_same_v<T, wm::NbtInts> || std::is_same_v<T, wm::NbtLongs>) {
          return core::OJson(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          // Modified UTF-8 from the game may still carry pieces JSON cannot hold.
          return core::utf8_lossy(v);
        } else {
          return v;
        }
      },
      value.data);
}

// A failure at any step gives nullopt, which makes list_levels leave the save out. The second
// limit applies to the inflated data, since a small gzip file can expand to a very large one.
std::optional<core::OJson> read_level(const fs::path& level_dat) {
  auto bytes = core::read_file(level_dat, {wm::kMaxLevelDatBytes});
  if (!bytes) return std::nullopt;
  auto raw =
      wm::inflate_gzip({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}, wm::kMaxLevelNbtBytes);
  if (!raw) return std::nullopt;
  auto root = wm::read_nbt(*raw);
  if (!root) return std::nullopt;
  return nbt_to_json(*root);
}

// Reads errno, so call it straight after the failing system call, before another call can change
// it.
std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

core::OJson nbt_to_json(const wm::NbtCompound& compound) {
  core::OJson out = core::OJson::object();
  for (const auto& [name, value] : compound) out[core::utf8_lossy(name)] = nbt_value_to_json(value);
  return out;
}

std::expected<core::OJson, ContentError> list_levels(const fs::path& saves_dir) {
  std::error_code ec;
  fs::directory_iterator it(saves_dir, ec);
  if (ec) return std::unexpected(ContentError::io(ec));
  std::vector<fs::path> saves;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // The type query has its own code, so an entry that cannot be examined is skipped and ec
    // speaks for the iteration alone.
    std::error_code type_ec;
    if (it->is_directory(type_ec) && !type_ec) saves.push_back(it->path());
  }
  // Workers fill separate slots without a lock. The JSON object is built afterwards on one thread,
  // because concurrent inserts would race.
  std::vector<std::optional<core::OJson>> levels(saves.size());
  tbb::parallel_for(std::size_t{0}, saves.size(),
                    [&](std::size_t i) { levels[i] = read_level(saves[i] / "level.dat"); });
  core::OJson out = core::OJson::object();
  for (std::size_t i = 0; i < saves.size(); ++i)
    if (levels[i]) out[core::utf8_lossy(saves[i].filename().native())] = std::move(*levels[i]);
  return out;
}

std::expected<std::string, ContentError> save_icon(const fs::path& save) {
  auto bytes = core::read_file(save / "icon.png", {kMaxIconBytes});
  if (!bytes) return std::unexpected(ContentError::io(bytes.error()));
  return "data:image/png;base64," + core::base64_encode(*bytes, core::Base64Padding::Padded);
}

std::expected<void, ContentError> delete_save(const fs::path& saves_dir, const std::string& name) {
  // Tested before the folder is opened, since a name with path parts could lead out of saves_dir.
  if (!core::is_plain_name(name))
    return std::unexpected(ContentError::invalid_input("save folder is not a plain folder name"));
  // O_DIRECTORY makes the open fail if the path is not a folder, and O_CLOEXEC keeps the
  // descriptor out of programs executed meanwhile.
  const int parent = ::open(saves_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return std::unexpected(ContentError::io(last_error()));
  // The result is held until the descriptor is closed, so a failed removal does not leak it.
  const std::error_code ec = core::remove_tree_at(parent, name.c_str());
  ::close(parent);
  if (ec) return std::unexpected(ContentError::io(ec));
  return {};
}

}  // namespace tovel::content
