// Instances driven the way the interface drives them, through the browser
// bridge of a real launcher process.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/json.hpp"
#include "tovel/testing/bridge_answers.hpp"
#include "tovel/testing/launcher_process.hpp"
#include "tovel/testing/wait_until.hpp"

namespace tovel {
namespace {

namespace fs = std::filesystem;
using core::Json;
using testing::LauncherProcess;
using testing::TempDataRoot;

// Creates, changes, lists and deletes instances through a launcher process, and compares its
// answers with the folders under `instances`. Most tests share a fixture with a fresh data root
// and one launcher, and plant logs, scripts or lock files straight into an instance folder to see
// how the launcher reads them. Bad ids are tried on commands of several plugins, which must refuse
// them before touching the disk. The last test stands apart: it kills one launcher in the middle
// of its work and starts another on the same data root, which has to tidy up.
Json config_of(const std::string& name, const std::string& version) {
  return {{"name", name}, {"runtime", {{"minecraft", version}}}};
}

// A failed write ends only this helper, not the calling test, though it still marks the test as
// failed.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(core::write_file_atomic(path, text));
}

// The launcher is given `root`, so `root` is declared first. `instances` is only a path here;
// nothing creates the folder until the launcher makes its first instance.
class InstancesThroughBridge : public ::testing::Test {
 protected:
  TempDataRoot root;
  LauncherProcess launcher{TOVEL_LAUNCHER_BIN, root};
  fs::path instances = root.data_root() / "instances";

  // Gives back the raw answer, so a test chooses between `ok_of` for a call that must succeed and
  // `answer_of` to look at the error.
  testing::IpcAnswer call(const std::string& command, const Json& args) {
    return launcher.invoke("plugin:instance|" + command, args.dump());
  }
  // Keeps the order of the answer, which is what the sorting checks compare.
  std::vector<std::string> ids_sorted_by(const std::string& by) {
    std::vector<std::string> ids;
    for (const auto& i : ok_of(call("cmd_list_instances", {{"sortBy", by}}))) ids.push_back(i["id"]);
    return ids;
  }
};

TEST_F(InstancesThroughBridge, CreateListSortUpdateDelete) {
  // Nothing has been created yet, so there is no folder to list, and that is an error and not an
  // empty list.
  EXPECT_EQ(answer_of(call("cmd_list_instances", {{"sortBy", "Name"}}))["err"]["kind"], "Io");

  EXPECT_EQ(ok_of(call("cmd_create_instance", {{"config", config_of("beta", "1.20.4")}, {"id", "b"}})), "b");
  EXPECT_EQ(ok_of(call("cmd_create_instance", {{"config", config_of("Zeta", "24w14a")}, {"id", "z"}})), "z");
  // With a null id the launcher picks one itself; 36 characters is the length of a UUID in its
  // usual text form.
  std::string old = ok_of(call("cmd_create_instance", {{"config", config_of("alpha", "b1.7.3")}, {"id", nullptr}}));
  EXPECT_EQ(old.size(), 36u);
  EXPECT_TRUE(fs::is_regular_file(instances / old / "instance.toml"));

  // This log gives `z` its playtime, and the time in the script below gives `b` its last launch.
  // The other instances have neither, which fixes who must come first in those two orders.
  write(instances / "z" / "logs" / "latest.log", "[10:00:00] [main/INFO]: start\n[12:30:15] [main/INFO]: stop\n");
  write(instances / "b" / ".cache" / "tovel-launch.sh",
        "#!/bin/sh\n# Tovel Launcher created this file at 1700000000000\n");

  // Capitals sort before small letters, so the names run Zeta, alpha, beta.
  EXPECT_EQ(ids_sorted_by("Name"), (std::vector<std::string>{"z", old, "b"}));
  // The newest game comes first: the snapshot 24w14a, then 1.20.4, then the beta. Sorting the
  // version texts, up or down, wouldn't give this order.
  EXPECT_EQ(ids_sorted_by("Version"), (std::vector<std::string>{"z", "b", old}));
  // Only the first place is checked, because the other two have no log and so nothing to rank them
  // by.
  EXPECT_EQ(ids_sorted_by("Playtime").front(), "z");
  EXPECT_EQ(ids_sorted_by("LastPlayed").front(), "b");
  // From 10:00:00 to 12:30:15 is 2 h 30 min 15 s, so 7200 + 1800 + 15 = 9015 seconds.
  EXPECT_EQ(ok_of(call("cmd_calculate_playtime", {{"id", "z"}})), 9015);
  // Asked directly, an instance without a log is an error, although the list sorted by playtime
  // above takes it in without failing.
  EXPECT_EQ(answer_of(call("cmd_calculate_playtime", {{"id", "b"}}))["err"]["kind"], "Io");

  auto listed = ok_of(call("cmd_list_instances", {{"sortBy", "LastPlayed"}}));
  // The number is read from the comment in the launch script and passed on in milliseconds. The
  // instances without a script get null, not zero.
  EXPECT_EQ(listed[0]["last_played"], 1700000000000);
  EXPECT_TRUE(listed[1]["last_played"].is_null());
  EXPECT_TRUE(listed[0]["config"]["icon"].is_null());

  // The update sends a whole config, here with a new name, version and group, while the id stays
  // `b`.
  auto changed = config_of("beta renamed", "1.21");
  changed["group"] = {"starred"};
  EXPECT_TRUE(ok_of(call("cmd_update_instance", {{"config", changed}, {"id", "b"}})).is_null());
  auto b = ok_of(call("cmd_get_instance_by_id", {{"id", "b"}}));
  EXPECT_EQ(b["config"]["name"], "beta renamed");
  EXPECT_EQ(b["config"]["group"], Json::array({"starred"}));
  // Looking up an unknown but well-formed id succeeds with null; deleting or updating one, as
  // below, fails.
  EXPECT_TRUE(ok_of(call("cmd_get_instance_by_id", {{"id", "nobody"}})).is_null());

  EXPECT_TRUE(ok_of(call("cmd_delete_instance", {{"id", old}})).is_null());
  EXPECT_FALSE(fs::exists(instances / old));
  EXPECT_EQ(answer_of(call("cmd_delete_instance", {{"id", old}}))["err"]["kind"], "Io");
  EXPECT_EQ(answer_of(call("cmd_update_instance", {{"config", changed}, {"id", old}}))["err"]["kind"], "Io");
  EXPECT_EQ(ids_sorted_by("Name"), (std::vector<std::string>{"z", "b"}));
}

TEST_F(InstancesThroughBridge, BackgroundAndInstallLock) {
  ok_of(call("cmd_create_instance", {{"config", config_of("a", "1.20.1")}, {"id", "a"}}));
  auto picture = root.dir() / "picture.png";
  write(picture, "not really a png");

  // The path is answered before there is a picture, so getting a path doesn't mean that the file
  // exists.
  EXPECT_EQ(ok_of(call("cmd_get_background_path", {{"id", "a"}})), (instances / "a" / "background").string());
  EXPECT_TRUE(ok_of(call("cmd_add_background_file", {{"path", picture.string()}, {"id", "a"}})).is_null());
  // The picture is stored under the fixed name `background`, without its extension, and its
  // content isn't checked for being an image.
  EXPECT_EQ(core::read_file(instances / "a" / "background").value_or(""), "not really a png");
  EXPECT_EQ(ok_of(call("cmd_get_instance_by_id", {{"id", "a"}}))["has_background"], true);
  EXPECT_TRUE(ok_of(call("cmd_remove_background", {{"id", "a"}})).is_null());
  EXPECT_EQ(ok_of(call("cmd_get_instance_by_id", {{"id", "a"}}))["has_background"], false);
  // Removing a background that isn't there is an error, unlike the install lock below, which may
  // be removed twice.
  EXPECT_EQ(answer_of(call("cmd_remove_background", {{"id", "a"}}))["err"]["kind"], "Io");

  // An empty lock file is enough to count as installed: the file's presence decides, not its text.
  write(instances / "a" / ".install.lock", "");
  EXPECT_EQ(ok_of(call("cmd_get_instance_by_id", {{"id", "a"}}))["installed"], true);
  EXPECT_TRUE(ok_of(call("cmd_remove_install_lock", {{"id", "a"}})).is_null());
  EXPECT_EQ(ok_of(call("cmd_get_instance_by_id", {{"id", "a"}}))["installed"], false);
  EXPECT_TRUE(ok_of(call("cmd_remove_install_lock", {{"id", "a"}})).is_null());
}

TEST_F(InstancesThroughBridge, BadIdsAndArgumentsAreRefused) {
  ok_of(call("cmd_create_instance", {{"config", config_of("a", "1.20.1")}, {"id", "a"}}));
  // The whole error is compared, so it must hold the kind and nothing else.
  const Json invalid = {{"kind", "InvalidInstanceConfig"}};
  // Both kinds of slash are refused on every system, and so are the empty id and the dot names.
  // Joined to `instances`, `a/..` would mean the folder of all instances, which a delete must
  // never reach.
  for (const std::string id : {"..", ".", "", "../a", "a/..", "..\\a", "/tmp", "a:b", "a\nb"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(answer_of(call("cmd_delete_instance", {{"id", id}}))["err"], invalid);
    EXPECT_EQ(answer_of(call("cmd_create_instance", {{"config", config_of("x", "1")}, {"id", id}}))["err"], invalid);
    EXPECT_EQ(answer_of(call("cmd_update_instance", {{"config", config_of("x", "1")}, {"id", id}}))["err"], invalid);
    EXPECT_EQ(answer_of(call("cmd_get_background_path", {{"id", id}}))["err"], invalid);
    EXPECT_EQ(answer_of(call("cmd_remove_install_lock", {{"id", id}}))["err"], invalid);
    EXPECT_EQ(answer_of(call("cmd_get_instance_by_id", {{"id", id}}))["err"], invalid);
  }
  // The one real instance must outlive all the refused deletes and updates.
  EXPECT_TRUE(fs::exists(instances / "a" / "instance.toml"));

  // These arguments don't fit the command's types: a missing config, an incomplete or unknown
  // value, a number for an id. Such errors are plain text, not an object with a kind. The sort key
  // is `Name`, so `name` is refused too.
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"cmd_create_instance", Json::object()},
           {"cmd_create_instance",
            {{"config", {{"name", "x"}, {"runtime", {{"minecraft", "1"}, {"mod_loader_type", "fabric"}}}}}}},
           {"cmd_list_instances", {{"sortBy", "name"}}},
           {"cmd_delete_instance", {{"id", 5}}}}) {
    auto err = answer_of(call(command, args))["err"];
    ASSERT_TRUE(err.is_string()) << command << " " << err.dump();
    EXPECT_TRUE(err.get<std::string>().starts_with("invalid args `")) << err;
  }
}

// Every command that turns an instance id into a path judges it by one rule
// and answers a bad one alike; the launch in its own error's form for it.
TEST_F(InstancesThroughBridge, EveryCommandAnswersABadInstanceIdAlike) {
  // Fetched from the launcher so that the install and launch requests below are complete and the
  // id is the only thing wrong with them.
  const Json defaults = ok_of(launcher.invoke("plugin:config|cmd_get_default_config"));
  const Json invalid = {{"kind", "InvalidInstanceConfig"}};
  const Json channel = {{"__channel__", 1}};
  for (const std::string id : {"../../../etc", "..", "", "a/b", "a\\b", "a:b", "C:", "a\nb", "tab\tid"}) {
    SCOPED_TRACE(id);
    // Install and launch get the id inside the instance they are sent, not as an argument of its
    // own, so it has to be judged there as well.
    const Json instance = {{"config", config_of("x", "1.20.1")},
                           {"installed", true},
                           {"id", id},
                           {"last_played", nullptr},
                           {"has_background", false}};
    // The other arguments are well formed, and this test creates no instance. A command that
    // looked on disk before judging the id would answer with a missing file and fail the
    // comparison. A new command that takes an instance id belongs in this list.
    const std::vector<std::pair<std::string, Json>> calls = {
        {"folder|cmd_get_instance_root", {{"instanceId", id}}},
        {"instance|cmd_create_instance", {{"config", config_of("x", "1")}, {"id", id}}},
        {"instance|cmd_get_instance_by_id", {{"id", id}}},
        {"instance|cmd_update_instance", {{"config", config_of("x", "1")}, {"id", id}}},
        {"instance|cmd_delete_instance", {{"id", id}}},
        {"instance|cmd_add_background_file", {{"path", "/etc/hostname"}, {"id", id}}},
        {"instance|cmd_get_background_path", {{"id", id}}},
        {"instance|cmd_remove_background", {{"id", id}}},
        {"instance|cmd_remove_install_lock", {{"id", id}}},
        {"instance|cmd_calculate_playtime", {{"id", id}}},
        {"content|cmd_get_all_levels", {{"instanceId", id}}},
        {"content|cmd_get_all_datapacks", {{"instanceId", id}, {"worldFolderName", "w"}}},
        {"content|cmd_get_save_icon", {{"instanceId", id}, {"folderName", "w"}}},
        {"content|cmd_get_save_path", {{"instanceId", id}, {"folderName", "w"}}},
        {"content|cmd_delete_save", {{"instanceId", id}, {"folderName", "w"}}},
        {"content|cmd_get_all_resourcepacks", {{"instanceId", id}}},
        {"content|cmd_render_world_map",
         {{"request", {{"instanceId", id}, {"folderName", "w"}, {"width", 16}, {"height", 16}}}}},
        {"content|cmd_list_world_map_regions", {{"instanceId", id}, {"folderName", "w"}}},
        {"content|cmd_list_screenshots", {{"instanceId", id}}},
        {"content|cmd_parse_mods", {{"instanceId", id}}},
        {"content|cmd_check_mod_installed", {{"instanceId", id}, {"platform", "modrinth"}, {"projectId", "p"}}},
        {"install|cmd_spawn_install_task", {{"config", defaults}, {"instance", instance}, {"channel", channel}}},
    };
    for (const auto& [command, args] : calls) {
      EXPECT_EQ(answer_of(launcher.invoke("plugin:" + command, args.dump()))["err"], invalid) << command;
    }
    auto launch =
        answer_of(launcher.invoke("plugin:launch|cmd_spawn_launch_task",
                                  Json{{"config", defaults}, {"instance", instance}, {"channel", channel}}.dump()));
    // Only the kind is compared for the launch, since its error has a form of its own.
    EXPECT_EQ(launch["err"]["kind"], "InvalidInstance");
  }
  EXPECT_TRUE(!fs::exists(instances) || fs::is_empty(instances)) << "nothing is made for a bad id";
}

// A run killed while it makes instances, with a launch's argument file in its
// per-run folder: the next start sweeps the folder and what the instances
// were left with, and keeps every whole instance.
TEST(KilledRun, ItsLeftoversAreSweptAtTheNextStart) {
  TempDataRoot root;
  const fs::path instances = root.data_root() / "instances";
  // Held by pointer and killed by hand further down, while the threads still use it for their
  // calls.
  auto killed = std::make_unique<LauncherProcess>(TOVEL_LAUNCHER_BIN, root);
  auto temps = root.launcher_temp_folders();
  ASSERT_EQ(temps.size(), 1u);
  // A running launcher has exactly one such folder. The path is kept now, because after the
  // restart a second folder exists beside it.
  const fs::path& killed_temp = temps[0];
  // Stands in for a launch that was under way, so the sweep has to remove a folder with something
  // in it.
  write(killed_temp / "game-arguments-a1b2c3" / "arguments", "--accessToken\nsecret-token\n");

  // Shared by the four threads: the first one to get a refusal stops them all.
  std::atomic<bool> answering = true;
  std::mutex mutex;
  std::string refusal;
  std::vector<std::jthread> makers;
  // Several threads creating without a pause make it likely that the kill lands in the middle of a
  // write.
  for (int t = 0; t < 4; ++t) {
    makers.emplace_back([&, t] {
      const std::string name(200, 'n');
      for (int n = 0; answering; ++n) {
        // The thread number and the counter keep ids apart, as in `i2-5`, so no request fails
        // because of a duplicate.
        auto id = "i" + std::to_string(t) + "-" + std::to_string(n);
        auto a = killed->invoke("plugin:instance|cmd_create_instance",
                                Json{{"config", config_of(name, "1.20.1")}, {"id", id}}.dump());
        // This is how the threads end: once the launcher is dead, a call no longer comes back with
        // 200. A refusal before the kill takes the same path, and its text is kept for the failure
        // message.
        if (a.status != 200 || a.body.find("\"ok\"") == std::string::npos) {
          std::lock_guard lock(mutex);
          refusal = a.body;
          answering = false;
        }
      }
    });
  }
  // Before the first instance is made the folder is missing, which counts as 0. Half-made
  // instances are counted too, as only folders are looked at.
  auto made = [&] {
    std::error_code ec;
    auto n = std::distance(fs::directory_iterator(instances, ec), fs::directory_iterator());
    return ec ? 0 : n;
  };
  ASSERT_TRUE(testing::wait_until([&] { return made() >= 12; })) << made() << " made; " << refusal;
  // The kill must come before `clear()`, which joins the threads: they run until a call fails, so
  // with a living launcher the join would never return.
  killed->kill();
  makers.clear();
  // The dead run must not have cleaned up after itself, or the wait below would prove nothing
  // about the next start.
  ASSERT_TRUE(fs::exists(killed_temp));

  LauncherProcess next(TOVEL_LAUNCHER_BIN, root);
  EXPECT_TRUE(testing::wait_until([&] { return !fs::exists(killed_temp); })) << "the killed run's folder stays";
  // Two things count as left over: a `.tmp` file at any depth, and an instance folder without its
  // `instance.toml`. The walk takes error codes instead of throwing because the launcher may be
  // deleting files at the same moment.
  auto leftovers = [&] {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(instances, ec), end; !ec && it != end; it.increment(ec)) {
      auto name = it->path().filename().string();
      if (name.ends_with(".tmp")) found.push_back(it->path().string());
    }
    for (const auto& entry : fs::directory_iterator(instances)) {
      if (!fs::is_regular_file(entry.path() / "instance.toml")) found.push_back(entry.path().string());
    }
    return found;
  };
  // Asked again and again, since the new launcher answers calls while its sweep may still be
  // running.
  EXPECT_TRUE(testing::wait_until([&] { return leftovers().empty(); })) << ::testing::PrintToString(leftovers());
  // The new run keeps its own folder, and every instance the killed run finished lists.
  EXPECT_EQ(root.launcher_temp_folders().size(), 1u);
  // `made()` counts the folders again after the sweep, so each one that is left must also show up
  // in the list.
  auto listed = ok_of(next.invoke("plugin:instance|cmd_list_instances", R"({"sortBy":"Name"})"));
  EXPECT_EQ(listed.size(), static_cast<std::size_t>(made()));
}

}  // namespace
}  // namespace tovel
