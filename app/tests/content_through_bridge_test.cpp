// An instance's mods, packs, screenshots and saves as the interface reads
// them, through the browser bridge of a real launcher process.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "tovel/content/mod_list.hpp"
#include "tovel/content/mod_lookups.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/json.hpp"
#include "tovel/testing/bridge_answers.hpp"
#include "tovel/testing/fake_mod_catalogue.hpp"
#include "tovel/testing/launcher_process.hpp"

namespace tovel {
namespace {

namespace fs = std::filesystem;
using core::Json;
using testing::LauncherProcess;
using testing::TempDataRoot;

// Drives the content plugin's commands on an instance made on disk, with a fake of the two mod
// repositories behind the launcher. Setup runs one way: the files come first, their hashes fill
// the fake catalogue, the catalogue's addresses go into an endpoints file, and the launcher starts
// last with that file's path in its environment. The single test is a sequence over that one
// folder. It reads everything, then sends requests that must be refused, and only then deletes the
// save, so the later steps see what the earlier ones left.
const fs::path kData = CONTENT_TEST_DATA;

class ContentThroughBridge : public ::testing::Test {
 protected:
  // The order of these members matters: `instance` is built from `root`, and `launcher`, declared
  // last, is destroyed first, while the folder and the repositories it was pointed at still exist.
  TempDataRoot root;
  fs::path instance = root.data_root() / "instances/inst";
  testing::FakeModRepositories repositories;
  std::unique_ptr<LauncherProcess> launcher;

  // A fatal assertion in here keeps the test body from running, so `call` is not reached with an
  // empty `launcher`.
  void SetUp() override {
    fs::create_directories(instance / "mods");
    // `filename()` drops the source folder, so all the files lie flat in `mods`. With the disabled
    // jar below that makes seven files for six expected mods: the plain zip must give no entry.
    for (const auto& jar : {"xmcl/fabric-sample.jar", "xmcl/sample-mod-1.13.jar", "xmcl/sample-mod.jar",
                            "xmcl/sample-mod.litemod", "xmcl/tweak-class.jar", "labrinth/simple-zip.zip"})
      fs::copy_file(kData / "mods/jars" / jar, instance / "mods" / fs::path(jar).filename());
    // The added `.disabled` suffix is the only thing that marks this mod as switched off; the test
    // expects it back as Mod Menu with `disabled` true.
    fs::copy_file(kData / "mods/jars/xmcl/fabric-sample-2.jar", instance / "mods/fabric-sample-2.jar.disabled");
    fs::create_directories(instance / "resourcepacks/folder-pack");
    std::ofstream(instance / "resourcepacks/folder-pack/pack.mcmeta") << R"({"pack":{"pack_format":4}})";
    fs::create_directories(instance / "screenshots");
    // The picture holds just three letters, so the listing can't depend on decoding it; the text
    // file beside it must be left out.
    std::ofstream(instance / "screenshots/2024-01-01.png") << "png";
    std::ofstream(instance / "screenshots/notes.txt") << "text";
    // Making the datapack's folder also makes the save folder, which the copies below need as
    // their target.
    fs::create_directories(instance / "saves/sample-map/datapacks/dp");
    for (const char* file : {"level.dat", "icon.png"})
      fs::copy_file(kData / "saves/sample-map" / file, instance / "saves/sample-map" / file);
    std::ofstream(instance / "saves/sample-map/datapacks/dp/pack.mcmeta") << R"({"pack":{"pack_format":10}})";
    // The repositories know two of the mods, each on one of them.
    testing::serve_mod_catalogue(
        repositories,
        {{content::hash_mod_file(instance / "mods/fabric-sample.jar").value(),
          "P-A",
          "V-A",
          "AppleSkin",
          "https://cdn.modrinth.com/a.png",
          "2.5.1",
          {"fabric"},
          {"squeek"}}},
        {{content::curseforge_fingerprint(core::read_file(instance / "mods/tweak-class.jar").value()),
          103,
          5003,
          "BetterFps",
          "https://media.forgecdn.net/c.png",
          "BetterFps 1.4",
          {"Guichaguri"}}});
    // Written before the launcher starts, because the process is only handed the path through its
    // environment.
    auto endpoints = root.dir() / "endpoints.toml";
    ASSERT_TRUE(core::write_file_atomic(endpoints, repositories.endpoints_toml()));
    launcher = std::make_unique<LauncherProcess>(
        TOVEL_LAUNCHER_BIN, root, std::map<std::string, std::string>{{"TOVEL_ENDPOINTS", endpoints.string()}});
  }

  // Returns the whole answer, so that each check can pick `ok` or `err` itself.
  Json call(const std::string& command, const Json& args) {
    return answer_of(launcher->invoke("plugin:content|" + command, args.dump()));
  }
};

TEST_F(ContentThroughBridge, ListsReadDeleteAndRefuse) {
  const Json inst = {{"instanceId", "inst"}};
  const Json save = {{"instanceId", "inst"}, {"folderName", "sample-map"}};

  Json mods = call("cmd_parse_mods", inst)["ok"];
  ASSERT_TRUE(mods.is_array());
  // Keyed by name, so the order of the answer isn't checked here. Two mods with one name would
  // fall together, which the count of stored entries below would show.
  std::map<std::string, std::pair<std::string, bool>> by_name;
  for (const auto& m : mods) by_name[m["name"]] = {m["loader"], m["disabled"]};
  EXPECT_EQ(by_name, (std::map<std::string, std::pair<std::string, bool>>{
                         {"AppleSkin", {"fabric", false}},
                         {"Mod Menu", {"fabric", true}},
                         {"Just Enough Items", {"forge", false}},
                         {"Sound Filters", {"forge", false}},
                         {"ArmorsHUDRevived", {"liteloader", false}},
                         {"BetterFps", {"forge", false}},
                     }));
  // The first scan must leave its results under the home folder, with one entry for each mod
  // listed.
  const fs::path local = root.home() / ".cache/tovel-launcher/mods/local.json";
  auto stored = core::read_file(local);
  ASSERT_TRUE(stored) << local;
  EXPECT_EQ(Json::parse(*stored).size(), 6u);
  // AppleSkin is matched by its file hash and BetterFps by its fingerprint. The mods in neither
  // catalogue keep a null `source`.
  for (const auto& m : mods) {
    if (m["name"] == "AppleSkin") {
      EXPECT_EQ(m["icon"], "https://cdn.modrinth.com/a.png");
      EXPECT_EQ(m["source"], "modrinth");
      EXPECT_EQ(m["version_id"], "V-A");
    } else if (m["name"] == "BetterFps") {
      // The version is the repository's display name for the file, and the numeric project 103
      // comes back as the text "103".
      EXPECT_EQ(m["version"], "BetterFps 1.4");
      EXPECT_EQ(m["source_id"], "103");
    } else {
      EXPECT_TRUE(m["source"].is_null()) << m.dump();
    }
  }
  // A second scan must give the same list in the same order, repository fields included.
  EXPECT_EQ(call("cmd_parse_mods", inst)["ok"], mods);
  auto check = [&](const char* platform, const char* project) {
    return call("cmd_check_mod_installed", {{"instanceId", "inst"}, {"platform", platform}, {"projectId", project}});
  };
  Json installed = check("curseforge", "103")["ok"];
  EXPECT_EQ(installed["installed"], true);
  ASSERT_EQ(installed["mods"].size(), 1u);
  EXPECT_EQ(installed["mods"][0]["name"], "BetterFps");
  // The same project id on the other platform is no match, and the answer still carries an empty
  // list instead of leaving `mods` out.
  EXPECT_EQ(check("modrinth", "103")["ok"], Json({{"installed", false}, {"mods", Json::array()}}));
  // P-A is installed, so the capital letter in the platform is all that is wrong here; it gives an
  // error, not "not installed".
  EXPECT_TRUE(check("Modrinth", "P-A").contains("err"));

  Json packs = call("cmd_get_all_resourcepacks", inst)["ok"];
  ASSERT_EQ(packs.size(), 1u);
  EXPECT_EQ(packs[0]["name"], "folder-pack");
  EXPECT_EQ(call("cmd_list_screenshots", inst)["ok"],
            Json::array({(instance / "screenshots/2024-01-01.png").string()}));
  // Levels are keyed by save folder, while the name inside comes from `level.dat`, so the two may
  // differ.
  EXPECT_EQ(call("cmd_get_all_levels", inst)["ok"]["sample-map"]["Data"]["LevelName"], "Testa");
  Json datapacks = call("cmd_get_all_datapacks", {{"instanceId", "inst"}, {"worldFolderName", "sample-map"}})["ok"];
  ASSERT_EQ(datapacks.size(), 1u);
  EXPECT_EQ(datapacks[0]["name"], "dp");
  EXPECT_TRUE(call("cmd_get_save_icon", save)["ok"].get<std::string>().starts_with("data:image/png;base64,"));
  EXPECT_EQ(call("cmd_get_save_path", save)["ok"], (instance / "saves/sample-map").string());

  // A bad save name is invalid input; a bad instance id is answered as every plugin answers it.
  for (const auto& [command, args, kind] : std::vector<std::tuple<std::string, Json, std::string>>{
           {"cmd_delete_save", {{"instanceId", "inst"}, {"folderName", ".."}}, "Io"},
           {"cmd_delete_save",
            {{"instanceId", "../instances/inst"}, {"folderName", "sample-map"}},
            "InvalidInstanceConfig"},
           {"cmd_parse_mods", {{"instanceId", ".."}}, "InvalidInstanceConfig"},
           {"cmd_get_all_datapacks",
            {{"instanceId", "inst"}, {"worldFolderName", "../../inst/saves/sample-map"}},
            "Io"},
       }) {
    // Two of these paths lead back to real folders: from `saves`, `../../inst/saves/sample-map`
    // climbs to `instances` and comes down in the very same save. They must be refused for their
    // form, not because nothing is found there.
    EXPECT_EQ(call(command, args)["err"]["kind"], kind) << command << " " << args.dump();
  }
  // Checked before the real deletion, since afterwards a refused delete that had gone through
  // couldn't be told apart.
  EXPECT_TRUE(fs::exists(instance / "saves/sample-map/level.dat"));

  EXPECT_TRUE(call("cmd_delete_save", save)["ok"].is_null());
  EXPECT_FALSE(fs::exists(instance / "saves/sample-map"));
  // With its last save gone the instance has an empty set of levels, which is not an error.
  EXPECT_EQ(call("cmd_get_all_levels", inst)["ok"], Json::object());
  // `other` is a well-formed id with no folder, so the system's own error comes back instead of
  // the one for bad ids.
  EXPECT_EQ(call("cmd_list_screenshots", {{"instanceId", "other"}})["err"],
            Json({{"kind", "Io"}, {"message", "No such file or directory"}}));
}

}  // namespace
}  // namespace tovel
