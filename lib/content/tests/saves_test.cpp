/*
 * Checks the save functions on real directories, then the same work through the plugin's commands.
 * The direct tests cover listing level.dat contents as JSON, converting NBT, reading the icon and
 * deleting a save. The command test sets up the plugin with a recording app and a temporary data
 * root, and there the order matters: a map is cached first, refused calls must leave the save
 * alone, and only then is it deleted, which must also empty the cache.
 */
#include "tovel/content/saves.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "jar_builder.hpp"
#include "tovel/content/plugin.hpp"
#include "tovel/testing/plugin_harness.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/worldmap/map_cache.hpp"

namespace tovel::content {
namespace {

namespace fs = std::filesystem;

const fs::path kSampleSave = fs::path(TOVEL_TEST_DATA) / "saves/sample-map";

// fs::copy makes only the last folder of its target, so missing parents such as saves are created
// first.
void copy_sample(const fs::path& to) {
  fs::create_directories(to);
  fs::copy(kSampleSave, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

TEST(Saves, LevelsListEverySaveWithAReadableLevelDat) {
  tovel::testing::TempDir dir;
  const fs::path saves = dir.path() / "saves";
  copy_sample(saves / "Testa world");
  fs::create_directories(saves / "no-level");
  fs::create_directories(saves / "not-gzip");
  // Plain text is not gzip, so this save is skipped without failing the whole listing.
  std::ofstream(saves / "not-gzip/level.dat") << "plain";
  // A readable level.dat under another name, lying directly in saves: a file there is not a save,
  // whatever it holds.
  fs::copy_file(kSampleSave / "level.dat", saves / "backup.zip");
  auto levels = list_levels(saves);
  ASSERT_TRUE(levels);
  ASSERT_EQ(levels->size(), 1u);
  const auto& data = (*levels)["Testa world"]["Data"];
  EXPECT_EQ(data["LevelName"], "Testa");
  EXPECT_TRUE(data["GameType"].is_number_integer());
  EXPECT_TRUE(data["RandomSeed"].is_number_integer());

  fs::create_directories(dir.path() / "empty");
  // A folder without saves gives an empty object, while an absent folder is an error.
  EXPECT_EQ(list_levels(dir.path() / "empty")->dump(), "{}");
  auto missing = list_levels(dir.path() / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ContentError::Kind::Io);
}

TEST(Saves, NbtTagsBecomeJson) {
  worldmap::NbtCompound root;
  root.emplace_back("b", worldmap::NbtValue{std::int8_t{-1}});
  // 2^40 = 1099511627776 does not fit in 32 bits, so the conversion must keep the full 64-bit
  // value.
  root.emplace_back("l", worldmap::NbtValue{std::int64_t{1} << 40});
  root.emplace_back("f", worldmap::NbtValue{1.5f});
  // NBT byte arrays are signed: the stored 0xFF must come out as -1, not 255.
  root.emplace_back("bytes", worldmap::NbtValue{worldmap::NbtBytes{0xFF, 1}});
  root.emplace_back("ints", worldmap::NbtValue{worldmap::NbtInts{1, -2}});
  root.emplace_back("list", worldmap::NbtValue{worldmap::NbtList{worldmap::NbtValue{std::string("x")}}});
  root.emplace_back("c", worldmap::NbtValue{worldmap::NbtCompound{{"s", worldmap::NbtValue{std::int16_t{7}}}}});
  // Comparing the dumped text also fixes the member order, which has to be the order of insertion
  // above.
  EXPECT_EQ(nbt_to_json(root).dump(),
            R"({"b":-1,"l":1099511627776,"f":1.5,"bytes":[-1,1],"ints":[1,-2],"list":["x"],"c":{"s":7}})");
}

TEST(Saves, IconIsPaddedBase64) {
  tovel::testing::TempDir dir;
  fs::create_directories(dir.path() / "s");
  std::ofstream(dir.path() / "s/icon.png") << "a";
  // One byte encodes to two characters, so two padding signs complete the group of four. The icons
  // of listed packs carry no such padding.
  EXPECT_EQ(save_icon(dir.path() / "s").value(), "data:image/png;base64,YQ==");
  EXPECT_FALSE(save_icon(dir.path() / "absent"));
}

TEST(Saves, DeleteRemovesTheSaveAndNothingOutsideIt) {
  tovel::testing::TempDir dir;
  const fs::path saves = dir.path() / "saves", outside = dir.path() / "outside";
  fs::create_directories(outside / "keep");
  std::ofstream(outside / "keep/file") << "x";
  copy_sample(saves / "w");
  fs::create_directories(saves / "w/deep/er");
  // Deletion has to remove a link itself and not descend into it: following this one would delete
  // keep/file, which is checked below.
  fs::create_directory_symlink(outside / "keep", saves / "w/deep/er/link-to-dir");
  fs::create_symlink(outside / "keep/file", saves / "w/link-to-file");
  // Here the save itself is a link, so the link must go and its target folder must stay.
  fs::create_directory_symlink(outside, saves / "linked-save");

  ASSERT_TRUE(delete_save(saves, "w"));
  EXPECT_FALSE(fs::exists(saves / "w"));
  ASSERT_TRUE(delete_save(saves, "linked-save"));
  // symlink_status looks at the link itself; a plain exists would follow it and also answer false
  // for a link left dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(saves / "linked-save")));
  EXPECT_TRUE(fs::exists(outside / "keep/file"));

  // Joined to saves, ".." is its parent, and "." or an empty name is saves itself, so accepting
  // one of them would delete far more than a save. A backslash is refused like a slash, even where
  // file systems allow it in names.
  for (const char* bad : {"..", ".", "", "a/b", "a\\b"}) {
    auto refused = delete_save(saves, bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().kind, ContentError::Kind::Io);
  }
  EXPECT_TRUE(fs::exists(saves));
  EXPECT_FALSE(delete_save(saves, "absent"));
}

TEST(ContentPlugin, SaveCommandsCheckNamesAndDeleteForgetsCachedMaps) {
  tovel::testing::TempDataRoot root;
  auto plugin = make_plugin();
  tovel::testing::RecordingApp app;
  plugin.setup(app);
  const fs::path instance = folder::data_location().instances / "inst";
  copy_sample(instance / "saves/w");
  auto cache = app.try_state<worldmap::MapCache>();
  // A null world is enough, since only the number of entries is checked later. The key must name
  // the same instance and save as the deletion below, or the entry would stay.
  ASSERT_TRUE(cache->get_or_open({"inst", "w", "minecraft:overworld"}, [] {
    return std::expected<std::shared_ptr<worldmap::MapWorld>, worldmap::WorldMapError>(nullptr);
  }));

  auto call = [&](const char* command, const char* args) {
    return tovel::testing::call_command(plugin, app, command, core::Json::parse(args));
  };
  auto levels = call("cmd_get_all_levels", R"({"instanceId":"inst"})");
  ASSERT_TRUE(levels) << levels.error().dump();
  EXPECT_EQ((*levels)["w"]["Data"]["LevelName"], "Testa");
  auto path = call("cmd_get_save_path", R"({"instanceId":"inst","folderName":"w"})");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, (instance / "saves/w").string());
  auto icon = call("cmd_get_save_icon", R"({"instanceId":"inst","folderName":"w"})");
  ASSERT_TRUE(icon);
  EXPECT_TRUE(icon->get<std::string>().starts_with("data:image/png;base64,iVBORw0KGgo"));

  // Every command refuses a name that is not one plain folder name before touching a file: a bad
  // instance id as every plugin refuses it, a bad save name as invalid input.
  const struct {
    const char* command;
    // The raw literals hold JSON text, so the escapes are JSON's: a\\b is parsed to a name with
    // one backslash, and w\n to a name ending in a newline.
    const char* args;
    const char* kind;
  } refused[] = {
      {"cmd_get_all_levels", R"({"instanceId":"../inst"})", "InvalidInstanceConfig"},
      {"cmd_get_all_resourcepacks", R"({"instanceId":".."})", "InvalidInstanceConfig"},
      {"cmd_list_screenshots", R"({"instanceId":"a/b"})", "InvalidInstanceConfig"},
      {"cmd_parse_mods", R"({"instanceId":""})", "InvalidInstanceConfig"},
      {"cmd_parse_mods", R"({"instanceId":"a:b"})", "InvalidInstanceConfig"},
      {"cmd_delete_save", R"({"instanceId":"..","folderName":"saves"})", "InvalidInstanceConfig"},
      {"cmd_get_save_path", R"({"instanceId":"inst","folderName":"../../x"})", "Io"},
      {"cmd_get_save_icon", R"({"instanceId":"inst","folderName":".."})", "Io"},
      {"cmd_get_all_datapacks", R"({"instanceId":"inst","worldFolderName":"a\\b"})", "Io"},
      {"cmd_delete_save", R"({"instanceId":"inst","folderName":".."})", "Io"},
      {"cmd_delete_save", R"({"instanceId":"inst","folderName":"w\n"})", "Io"},
  };
  for (const auto& r : refused) {
    auto answer = call(r.command, r.args);
    ASSERT_FALSE(answer) << r.command << " " << r.args;
    EXPECT_EQ(answer.error()["kind"], r.kind) << r.command << " " << r.args;
  }
  EXPECT_TRUE(fs::exists(instance / "saves/w/level.dat"));

  auto deleted = call("cmd_delete_save", R"({"instanceId":"inst","folderName":"w"})");
  ASSERT_TRUE(deleted) << deleted.error().dump();
  EXPECT_TRUE(deleted->is_null());
  EXPECT_FALSE(fs::exists(instance / "saves/w"));
  // The entry put in above must go with the files, or a new save named w could be shown with the
  // deleted world's map.
  EXPECT_EQ(cache->size(), 0u);
  auto gone = call("cmd_get_save_icon", R"({"instanceId":"inst","folderName":"w"})");
  ASSERT_FALSE(gone);
  // The name is a valid one, so this error comes from the file system, and its message leaves out
  // the path.
  EXPECT_EQ(gone.error().dump(), R"({"kind":"Io","message":"No such file or directory"})");
}

}  // namespace
}  // namespace tovel::content
