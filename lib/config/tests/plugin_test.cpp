/*
 * Runs the configuration commands against a real folder on disk and checks both their answers and
 * the files they leave. Commands go through `call`, which hands the fixture's plugin and recording
 * app to the harness; the tests then read config.toml or background_image back from the data root.
 * The root is shared by the suite, while plugin and app are new for each test, so SetUp deletes
 * the files an earlier test may have left. Loading writes defaults, saving replaces the file, and
 * a load can also hand its configuration to a callback.
 */
#include <gtest/gtest.h>

#include <memory>

#include "tovel/config/background_image.hpp"
#include "tovel/config/config_toml.hpp"
#include "tovel/config/plugin.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/folder/data_location.hpp"
#include "tovel/testing/hostile_paths.hpp"
#include "tovel/testing/plugin_harness.hpp"

namespace tovel::config {
namespace {

namespace fs = std::filesystem;

// The data location is computed once per process, so the whole suite shares one root.
class ConfigCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The temporary root comes first, because the data location stays as first computed for the
    // rest of the process.
    root_ = new testing::TempDataRoot();
    folder::prepare_data_folder();
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }

  void SetUp() override {
    for (const auto& e : fs::directory_iterator(folder::data_location().root)) {
      auto name = e.path().filename().string();
      // The prefix also matches the `config.toml.broken-` copies, so a test that counts them sees
      // just its own.
      if (name.starts_with("config.toml") || name == "background_image") fs::remove(e.path());
    }
  }

  // With no `args` the command gets an empty object, which is how the tests leave out a required
  // argument.
  core::CommandOutcome call(const std::string& command, core::Json args = core::Json::object()) {
    return testing::call_command(plugin_, app_, command, std::move(args));
  }

  fs::path config_path() const { return folder::data_location().config; }
  fs::path root() const { return folder::data_location().root; }

  static testing::TempDataRoot* root_;
  testing::RecordingApp app_;
  // GoogleTest builds a new fixture object for each test, so replacing plugin_ in one test does
  // not reach the next.
  core::Plugin plugin_ = make_plugin();
};

testing::TempDataRoot* ConfigCommands::root_ = nullptr;

core::OJson defaults_json() { return serialize_config_json(default_config()); }

TEST_F(ConfigCommands, LoadOnAFreshRootWritesTheDefaults) {
  ASSERT_EQ(plugin_.name, "config");
  auto r = call("cmd_load_config_file");
  ASSERT_TRUE(r) << r.error().dump();
  EXPECT_EQ(*r, defaults_json());
  // The file is compared with the serializer's text as a whole, so layout and key order count as
  // well as values.
  EXPECT_EQ(core::read_file(config_path()).value(), *serialize_config_toml(default_config()));
  EXPECT_EQ(call("cmd_get_default_config"), defaults_json());
}

TEST_F(ConfigCommands, SavedChangesComeBackOnTheNextLoad) {
  ASSERT_TRUE(call("cmd_load_config_file"));
  auto changed = defaults_json();
  changed["language"] = "ko_kr";
  changed["launch"]["server"] = {{"ip", "mc.example.net"}, {"port", 25566}};
  changed["current_account"] = {
      {"type", "Offline"},
      {"data", {{"name", "P"}, {"uuid", "3FA85F64-5717-4562-B3FC-2C963F66AFA6"}, {"skin", nullptr}}}};
  // `changed` is an ordered core::OJson while arguments are core::Json, so it crosses over as
  // text.
  auto saved = call("cmd_save_config", core::Json{{"config", core::Json::parse(changed.dump())}});
  ASSERT_TRUE(saved) << saved.error().dump();
  EXPECT_EQ(*saved, nullptr);

  auto loaded = call("cmd_load_config_file");
  ASSERT_TRUE(loaded);
  // The identifier was saved in upper case and comes back in lower case; everything else must
  // return exactly as it was sent.
  changed["current_account"]["data"]["uuid"] = "3fa85f64-5717-4562-b3fc-2c963f66afa6";
  EXPECT_EQ(*loaded, changed);

  // `{}` is the whole default record.
  ASSERT_TRUE(call("cmd_save_config", core::Json{{"config", core::Json::object()}}));
  EXPECT_EQ(call("cmd_load_config_file"), defaults_json());
}

TEST_F(ConfigCommands, SaveErrors) {
  ASSERT_TRUE(call("cmd_load_config_file"));
  // Taken before the refused saves, so that the comparison below shows they did not touch the
  // file.
  auto before = core::read_file(config_path()).value();

  auto bad = call("cmd_save_config", core::Json{{"config", {{"auto_update", nullptr}}}});
  ASSERT_FALSE(bad);
  ASSERT_TRUE(bad.error().is_string());
  EXPECT_TRUE(bad.error().get<std::string>().starts_with("invalid args `config` for command `cmd_save_config`: "))
      << bad.error().dump();
  // The `config` argument is missing altogether, which is refused just as a wrong type inside it
  // is.
  EXPECT_FALSE(call("cmd_save_config"));

  EXPECT_EQ(core::read_file(config_path()).value(), before);

  // The whole unsigned range is saved and loaded as it is.
  auto huge = call("cmd_save_config", core::Json{{"config", {{"download", {{"max_connections", UINT64_MAX}}}}}});
  ASSERT_TRUE(huge) << huge.error().dump();
  auto loaded = call("cmd_load_config_file");
  ASSERT_TRUE(loaded) << loaded.error().dump();
  EXPECT_EQ((*loaded)["download"]["max_connections"], UINT64_MAX);
}

TEST_F(ConfigCommands, BrokenFileIsKeptAsideAndTheDefaultsComeBack) {
  // The account names its type but has no data, so this is valid TOML that still fails as a
  // configuration.
  ASSERT_TRUE(core::write_file_atomic(config_path(), "[current_account]\ntype = \"Offline\"\n", 0600));
  auto r = call("cmd_load_config_file");
  ASSERT_TRUE(r) << r.error().dump();
  EXPECT_EQ(*r, defaults_json());
  int kept = 0;
  for (const auto& e : fs::directory_iterator(root())) {
    if (e.path().filename().string().starts_with("config.toml.broken-")) {
      ++kept;
      EXPECT_EQ(core::read_file(e.path()).value(), "[current_account]\ntype = \"Offline\"\n");
    }
  }
  // Exactly one copy, holding the original text: the user's file is neither lost nor duplicated
  // when the defaults take over.
  EXPECT_EQ(kept, 1);
}

TEST_F(ConfigCommands, OnlyALoadThatEndsWellIsHandedOn) {
  std::vector<bool> seen;  // use_system_proxy of each configuration handed on
  // Each call of the callback adds one element, so `seen` records how many configurations were
  // handed on and in which order.
  plugin_ = make_plugin([&seen](const Config& c) { seen.push_back(c.download.use_system_proxy); });
  // The superuser is not held back by permission bits, so the read-only folder would not make the
  // load fail and this part is skipped.
  if (::geteuid() != 0) {
    // Unreadable, and it cannot be kept aside in a read-only root: the load fails.
    fs::create_directory(config_path());
    ::chmod(root().c_str(), 0500);
    auto failed = call("cmd_load_config_file");
    ::chmod(root().c_str(), 0700);
    // Permissions are restored and the directory removed before the assertions, since a failing
    // ASSERT returns at once and would leave a root that later tests cannot clean.
    fs::remove(config_path());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error()["kind"], "Io");
    EXPECT_TRUE(seen.empty());
  }

  ASSERT_TRUE(core::write_file_atomic(config_path(), "[download]\nuse_system_proxy = false\n", 0600));
  ASSERT_TRUE(call("cmd_load_config_file"));
  ASSERT_TRUE(core::write_file_atomic(config_path(), "[download]\nuse_system_proxy = true\n", 0600));
  ASSERT_TRUE(call("cmd_load_config_file"));
  // Two good loads give two entries with the values of their own files, so the second load is not
  // answered from the first.
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

TEST_F(ConfigCommands, BackgroundImage) {
  testing::TempDir pictures;
  auto first = pictures.path() / "first.png";
  auto second = pictures.path() / "notes.txt";
  // Just the eight signature bytes of a PNG. The second file is plain text, and both are accepted:
  // neither the extension nor the content is checked for being an image.
  ASSERT_TRUE(core::write_file_atomic(first, std::string("\x89PNG\r\n\x1a\n", 8)));
  ASSERT_TRUE(core::write_file_atomic(second, "not a picture"));
  auto target = root() / "background_image";

  EXPECT_EQ(call("cmd_remove_background_image"), nullptr);  // nothing there yet
  // The answer is the file's name within the data root, not a full path.
  EXPECT_EQ(call("cmd_set_background_image", {{"path", first.string()}}), "background_image");
  EXPECT_EQ(core::read_file(target).value(), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(call("cmd_set_background_image", {{"path", second.string()}}), "background_image");
  EXPECT_EQ(core::read_file(target).value(), "not a picture");

  // Every thing a path may name in place of a picture; the background stays as it was.
  testing::HostileTree tree;
  for (const auto& file : tree.not_pictures(kMaxBackgroundBytes)) {
    auto refused = call("cmd_set_background_image", {{"path", file.path.string()}});
    ASSERT_FALSE(refused) << file.name;
    EXPECT_EQ(refused.error()["kind"], "Io") << file.name;
  }
  // The last accepted file is still in place, so a refused path does not clear or partly overwrite
  // the background.
  EXPECT_EQ(core::read_file(target).value(), "not a picture");
  EXPECT_FALSE(call("cmd_set_background_image"));

  EXPECT_EQ(call("cmd_remove_background_image"), nullptr);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(ConfigCommands, SystemLanguage) {
  auto r = call("cmd_get_system_language");
  ASSERT_TRUE(r);
  // The language depends on the machine running the test, so just the length of a code such as
  // `en_us` is checked.
  EXPECT_EQ(r->get<std::string>().size(), 5u);
}

}  // namespace
}  // namespace tovel::config
