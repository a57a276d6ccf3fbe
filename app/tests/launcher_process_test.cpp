// The launcher binary run as the browser bridge, in a fresh data root.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/json.hpp"
#include "tovel/core/process.hpp"
#include "tovel/testing/launcher_process.hpp"

namespace tovel {
namespace {

using testing::LauncherProcess;
using testing::TempDataRoot;

// Runs the built launcher as a separate process and judges it from outside, by its answers, its
// exit status, its output and the files it leaves or removes. Tests that need a live bridge hold a
// LauncherProcess, while starts that are expected to fail go through run_launcher, which waits for
// the end and returns the captured error text. The temporary root is made before the launcher
// because its paths are handed over at the start, and what shutdown should remove or log is looked
// at only after terminate has returned.
TEST(LauncherProcess, AnswersThroughTheBridgeAndCleansUpOnSigterm) {
  TempDataRoot root;
  LauncherProcess launcher(TOVEL_LAUNCHER_BIN, root);

  auto location = launcher.invoke("plugin:folder|cmd_get_data_location");
  ASSERT_EQ(location.status, 200);
  auto j = core::parse_json<core::Json>(location.body);
  ASSERT_TRUE(j);
  const auto& ok = (*j)["ok"];
  auto data_root = root.data_root().string();
  EXPECT_EQ(ok["root"], data_root);
  EXPECT_EQ(ok["config"], data_root + "/config.toml");
  EXPECT_EQ(ok["cache"], root.home().string() + "/.cache/tovel-launcher");
  // The order of the keys is part of the answer.
  std::string text = location.body;
  // The search runs over the raw body, which still has the order as sent. The opening brace and
  // the outer ok key come before root, so even the first key is found beyond zero, and each later
  // one must lie further on than the last.
  std::size_t last = 0;
  for (const char* key : {"root", "accounts", "authlib_injector", "instances", "cache", "logs", "resources", "music",
                          "runtime", "temp", "config"}) {
    auto at = text.find(std::string("\"") + key + "\":");
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GT(at, last) << key;
    last = at;
  }

  struct Case {
    const char* cmd;
    const char* args;
    const char* answer;
  };
  // Three different refusals with their exact wording: an argument left out, a command that exists
  // but is denied, and a command that is not found.
  const Case cases[] = {
      {"plugin:folder|cmd_get_instance_root", "{}",
       R"({"err":"invalid args `instanceId` for command `cmd_get_instance_root`: command cmd_get_instance_root missing required key instanceId"})"},
      {"plugin:clipboard-manager|read_text", "{}",
       R"({"err":"Command plugin:clipboard-manager|read_text not allowed by ACL"})"},
      {"plugin:modrinth|cmd_spawn_download_mod_task", "{}",
       R"({"err":"Command plugin:modrinth|cmd_spawn_download_mod_task not found"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher.invoke(c.cmd, c.args).body, c.answer) << c.cmd;
  // With its argument the same command answers with a path below the data root, although no
  // instance abc has been created in it.
  auto instance = launcher.invoke("plugin:folder|cmd_get_instance_root", R"({"instanceId":"abc"})");
  EXPECT_EQ(instance.body, R"({"ok":")" + data_root + R"(/instances/abc"})");
  auto platform = core::parse_json<core::Json>(launcher.invoke("plugin:platform|cmd_get_platform_info").body);
  EXPECT_EQ((*platform)["ok"]["os_family"], "Linux");

  auto profiles = core::read_file(root.data_root() / "launcher_profiles.json");
  ASSERT_TRUE(profiles);
  EXPECT_EQ(profiles->size(), 137u);
  EXPECT_TRUE(std::filesystem::is_directory(root.data_root() / "music"));
  auto temps = root.launcher_temp_folders();
  ASSERT_EQ(temps.size(), 1u);
  EXPECT_EQ(temps[0].filename().string().size(), 51u);
  // Masking with all permission bits leaves a plain comparison: the owner may do everything, the
  // group and others nothing.
  EXPECT_EQ(std::filesystem::status(temps[0]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  // This is a raw wait status, so a normal exit has to be told apart from death by a signal before
  // the code means anything.
  auto status = launcher.terminate();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(root.launcher_temp_folders().empty());

  auto log = core::read_file(root.data_root() / "logs" / "tovel-launcher.log");
  ASSERT_TRUE(log);
  // Both pieces form one pattern, so the two messages must stand on neighbouring lines. Date and
  // time are held only to their digit layout and the address to a run without blanks.
  std::regex first(
      R"(^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[tovel_launcher\]\[INFO\] Tovel Launcher is starting up\n)"
      R"(\[[^\]]+\]\[[^\]]+\]\[tovel_launcher\]\[INFO\] Tovel Launcher is open source, You can view the source code on Github: \S+\n)");
  EXPECT_TRUE(std::regex_search(*log, first)) << *log;
  // The bridge has no window and leaves the desktop's link handlers alone.
  EXPECT_EQ(testing::count_occurrences(*log, "Main window loaded"), 0) << *log;
  EXPECT_FALSE(std::filesystem::exists(root.home() / ".local/share/applications"));
  EXPECT_FALSE(std::filesystem::exists(root.home() / ".config/mimeapps.list"));
  EXPECT_EQ(testing::count_occurrences(*log, "Temporary files cleared"), 1) << *log;
  EXPECT_EQ(testing::count_occurrences(*log, "Could not clear temp foler"), 0);
}

// A token set in the environment must be the one the bridge uses and also the one it prints, since
// the printed line is where a reader picks it up.
TEST(LauncherProcess, TokenCanBeFixedByTheEnvironment) {
  TempDataRoot root;
  LauncherProcess launcher(TOVEL_LAUNCHER_BIN, root, {{"TOVEL_BRIDGE_TOKEN", "fixed-token-for-test"}});
  EXPECT_EQ(launcher.token(), "fixed-token-for-test");
  auto out = launcher.output();
  EXPECT_NE(out.find("token=fixed-token-for-test"), std::string::npos);
}

// For starts that should end by themselves, within twenty seconds. A run that could not be carried
// out fails the expectation here and yields a default result, so callers check the status before
// they read its code.
core::ProcessResult run_launcher(std::vector<std::string> args, const TempDataRoot& root, std::string tmpdir) {
  core::ProcessSpec plan{.program = TOVEL_LAUNCHER_BIN, .args = std::move(args)};
  plan.set_environment = {{"HOME", root.home().string()}, {"TMPDIR", std::move(tmpdir)}};
  auto r = core::run_process(std::move(plan), std::chrono::seconds(20));
  EXPECT_TRUE(r);
  return r ? *r : core::ProcessResult{};
}

TEST(LauncherProcess, RefusesAPortOutOfRange) {
  TempDataRoot root;
  // One above the highest port, one below zero, digits with a letter behind them, and a number too
  // large even for 64 bits. A parser that stopped at the first bad character would take 80x for
  // 80.
  for (const char* port : {"65536", "-1", "80x", "99999999999999999999"}) {
    auto r = run_launcher({"--bridge", "--port", port}, root, root.tmp().string());
    ASSERT_TRUE(r.status) << port;
    EXPECT_EQ(r.status->code, 2) << port;
    EXPECT_NE(r.err.find("--port needs a number from 0 to 65535"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(root.data_root())) << "refused before touching the data folder";
}

TEST(LauncherProcess, MakesAMissingTemporaryFolderAndSweepsKilledSaves) {
  TempDataRoot root;
  std::filesystem::create_directories(root.data_root() / "accounts");
  // The child ends at once and is waited for, which yields a process id that no longer belongs to
  // a running process. It leaves through _exit so that it does not run the test program's own exit
  // work.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  // Each name carries the saved file, the id of the writing process and a counter, as in
  // .config.toml.4321.0.tmp. One lies in the root and one in accounts, so a sweep of the root
  // alone would not pass.
  std::vector<std::filesystem::path> stale = {
      root.data_root() / (".config.toml." + std::to_string(gone) + ".0.tmp"),
      root.data_root() / "accounts" / (".microsoft.json." + std::to_string(gone) + ".3.tmp"),
  };
  for (const auto& p : stale) ASSERT_TRUE(core::write_file_atomic(p, "refresh_token = \"secret\"", 0600));

  // Two levels are missing, so making only the last folder would fail.
  auto tmpdir = root.dir() / "not" / "yet";
  LauncherProcess launcher(TOVEL_LAUNCHER_BIN, root, {{"TMPDIR", tmpdir.string()}});
  EXPECT_TRUE(std::filesystem::is_directory(tmpdir));
  for (const auto& p : stale) EXPECT_FALSE(std::filesystem::exists(p)) << p;
  launcher.terminate();

  // A folder that cannot be made ends the start with the written message.
  ASSERT_TRUE(core::write_file_atomic(root.dir() / "file", "x"));
  auto r = run_launcher({"--bridge"}, root, (root.dir() / "file" / "tmp").string());
  ASSERT_TRUE(r.status);
  EXPECT_FALSE(r.status->success());
  EXPECT_NE(r.err.find("Could not create temp dir"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tovel
