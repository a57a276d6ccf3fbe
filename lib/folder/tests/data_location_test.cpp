/*
 * Exercises the folder layout, its JSON form, the start-up preparation and the sweep of temporary
 * folders that dead runs left. Layouts come from a made-up environment, so computing one touches
 * no disk; the tests then create what they need under temporary directories. Cases about killed or
 * blocked runs fork real processes, because the sweep decides by process id and a hang can only be
 * ended from outside. Such a child has to be reaped before the sweep is expected to find it gone.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/json.hpp"
#include "tovel/folder/data_location.hpp"
#include "tovel/testing/gone_process.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/testing/unprivileged.hpp"
#include "tovel/testing/wait_until.hpp"

namespace tovel::folder {
namespace {

LayoutInputs inputs(platform::OsFamily family, std::map<std::string, std::string> env) {
  LayoutInputs in;
  in.family = family;
  // The map is captured by value because the function outlives this call. A name not in it answers
  // nullopt, as an unset variable does, so the machine's own environment never leaks in.
  in.getenv = [env](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  // A non-empty value here wins over TMPDIR and its kin; temp_name stays empty, so each layout
  // gets a fresh UUID.
  in.system_temp = "/tmp";
  return in;
}

TEST(DataLocation, LayoutPerFamily) {
  // Backslashes are expected on any host, since the family given here, not the build, picks the
  // separator.
  auto win = layout_for(inputs(platform::OsFamily::Windows, {{"APPDATA", R"(C:\Users\a\AppData\Roaming)"}}));
  ASSERT_TRUE(win);
  EXPECT_EQ(win->root.string(), R"(C:\Users\a\AppData\Roaming\tovel)");
  EXPECT_EQ(win->config.string(), R"(C:\Users\a\AppData\Roaming\tovel\config.toml)");
  EXPECT_EQ(win->authlib_injector.string(), R"(C:\Users\a\AppData\Roaming\tovel\authlib-injector.jar)");
  EXPECT_EQ(win->cache.string(), R"(C:\Users\a\AppData\Roaming\tovel\cache)");

  auto linux_ = layout_for(inputs(platform::OsFamily::Linux, {{"HOME", "/home/a"}}));
  ASSERT_TRUE(linux_);
  EXPECT_EQ(linux_->root, "/home/a/.tovel");
  // Outside Windows the cache lies under the home's .cache and not under the root.
  EXPECT_EQ(linux_->cache, "/home/a/.cache/tovel-launcher");
  EXPECT_EQ(linux_->temp.parent_path(), "/tmp");
  // The prefix has 15 characters and a hyphenated UUID 36, which makes 51.
  EXPECT_EQ(linux_->temp.filename().string().size(), 51u);
  EXPECT_TRUE(linux_->temp.filename().string().starts_with("tovel-launcher-"));

  auto mac = layout_for(inputs(platform::OsFamily::Macos, {{"HOME", "/Users/a"}}));
  EXPECT_EQ(mac->root, "/Users/a/tovel");

  EXPECT_EQ(layout_for(inputs(platform::OsFamily::Linux, {})).error(), LayoutError::NoHome);
  // The byte 0xff cannot occur in UTF-8, so the variable counts as missing and gives the same
  // error as no HOME at all.
  EXPECT_EQ(layout_for(inputs(platform::OsFamily::Linux, {{"HOME", "/home/\xff"}})).error(), LayoutError::NoHome);
  EXPECT_EQ(layout_for(inputs(platform::OsFamily::Windows, {{"HOME", "/x"}})).error(), LayoutError::NoAppData);
}

TEST(DataLocation, JsonHasElevenKeysAndRefusesBadUtf8) {
  auto d = layout_for(inputs(platform::OsFamily::Linux, {{"HOME", "/home/a"}}));
  auto j = data_location_json(*d);
  ASSERT_TRUE(j);
  std::vector<std::string> keys;
  for (auto it = j->begin(); it != j->end(); ++it) keys.push_back(it.key());
  // Compared as a list, so the order of for_each_field is checked along with the names.
  EXPECT_EQ(keys, (std::vector<std::string>{"root", "accounts", "authlib_injector", "instances", "cache", "logs",
                                            "resources", "music", "runtime", "temp", "config"}));
  // A single bad path is enough: validity is gathered over all fields before any JSON is built.
  d->instances = "/home/\xff";
  EXPECT_EQ(data_location_json(*d).error(), "path contains invalid UTF-8 characters");
}

TEST(DataLocation, PrepareWritesTheProfileFileEveryTime) {
  testing::TempDir dir;
  auto d = layout_for(inputs(platform::OsFamily::Linux, {{"HOME", dir.path().string()}}));
  std::filesystem::create_directories(d->root);
  // Other content is already in place, so the comparison below shows an overwrite and not merely a
  // first creation.
  ASSERT_TRUE(core::write_file_atomic(d->root / "launcher_profiles.json", "{\"other\": 1}"));
  prepare_data_folder(*d);
  EXPECT_TRUE(std::filesystem::is_directory(d->music));
  auto text = core::read_file(d->root / "launcher_profiles.json");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 137u);
  EXPECT_EQ(*text, kLauncherProfiles);
}

TEST(DataLocation, AProfileFileThatIsNotAFileNeverHoldsUpTheStart) {
  testing::TempDir dir;
  auto d = layout_for(inputs(platform::OsFamily::Linux, {{"HOME", dir.path().string()}}));
  std::filesystem::create_directories(d->root);
  auto profiles = d->root / "launcher_profiles.json";
  ASSERT_EQ(::mkfifo(profiles.c_str(), 0600), 0);
  // Opening a FIFO for writing blocks while nobody reads it, unless O_NONBLOCK is given. A child
  // runs the call so that a hang can be killed instead of stopping the whole test program.
  pid_t pid = ::fork();
  if (pid == 0) {
    prepare_data_folder(*d);
    ::_exit(0);
  }
  int status = -1;
  // With WNOHANG, waitpid answers 0 while the child still runs. On a timeout the child is killed
  // and reaped before FAIL, which returns from the test at once.
  if (!testing::wait_until([&] { return ::waitpid(pid, &status, WNOHANG) != 0; }, std::chrono::seconds(5))) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the start waited on the FIFO";
  }
  // A zero exit also rules out the abort in fatal: a profile file that cannot be written is only
  // logged.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(std::filesystem::is_fifo(profiles));
}

TEST(DataLocation, StartSweepsTheCopiesOfSavesThatWereKilled) {
  testing::TempDir dir;
  auto d = layout_for(inputs(platform::OsFamily::Linux, {{"HOME", dir.path().string()}}));
  std::filesystem::create_directories(d->accounts);
  // The delay runs from 1 to 7 ms over the rounds while the child rewrites 256 KiB files without
  // pause, so the kills land at varied points of a save.
  for (int i = 0; i < 24; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      const std::string token(256 << 10, 't');
      while (true) {
        (void)core::write_file_atomic(d->config, token, 0600);
        (void)core::write_file_atomic(d->accounts / "microsoft.json", token, 0600);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + i % 7));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  prepare_data_folder(*d);
  for (const auto& folder : {d->root, d->accounts}) {
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
    }
  }
}

namespace fs = std::filesystem;

// A run that made its per-run folder and wrote a launch's argument file into
// it, then waits (for Java to read the file) until it is killed or ends.
pid_t run_holding_an_argument_file() {
  pid_t pid = ::fork();
  if (pid == 0) {
    // Not data_location(), whose cached result a forked child would inherit: each run needs a
    // folder of its own, marked with its own process id.
    auto d = compute_data_location();
    fs::create_directories(d.temp / "game-arguments-Xq3ZrT");
    (void)core::write_file_atomic(d.temp / "game-arguments-Xq3ZrT" / "arguments", "--accessToken\nsecret\n", 0600);
    while (true) ::pause();
  }
  return pid;
}

fs::path folder_of(const testing::TempDataRoot& root, pid_t pid) {
  for (const auto& folder : root.launcher_temp_folders()) {
    // A folder whose .pid is not written yet reads as empty text and matches no process; the empty
    // path returned then lets callers poll.
    if (core::read_file(folder / ".pid").value_or("") == std::to_string(pid)) return folder;
  }
  return {};
}

TEST(DataLocation, TheFolderOfAKilledRunGoesOnceItsProcessIsGone) {
  testing::TempDataRoot root;
  pid_t killed = run_holding_an_argument_file();
  pid_t running = run_holding_an_argument_file();
  fs::path killed_folder, running_folder;
  // Both argument files must exist before the kill, since a child writes its own some time after
  // the folder appears.
  ASSERT_TRUE(testing::wait_until([&] {
    killed_folder = folder_of(root, killed);
    running_folder = folder_of(root, running);
    return !killed_folder.empty() && !running_folder.empty() &&
           fs::exists(killed_folder / "game-arguments-Xq3ZrT" / "arguments") &&
           fs::exists(running_folder / "game-arguments-Xq3ZrT" / "arguments");
  }));
  ::kill(killed, SIGKILL);
  ::waitpid(killed, nullptr, 0);

  // The killed child was reaped first, because a zombie keeps its process id and could still pass
  // for running. This call adds a third folder, which the sweep skips by its name.
  auto own = compute_data_location();
  EXPECT_EQ(sweep_dead_temp_folders(own), 1u);
  EXPECT_FALSE(fs::exists(killed_folder));
  EXPECT_TRUE(fs::exists(running_folder / "game-arguments-Xq3ZrT" / "arguments")) << "its run still waits on it";
  EXPECT_TRUE(fs::is_directory(own.temp));

  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  EXPECT_EQ(sweep_dead_temp_folders(own), 1u);
  EXPECT_EQ(root.launcher_temp_folders(), std::vector<fs::path>{own.temp});
}

// In a shared temporary folder (sticky, like /tmp) the sweep touches only the
// player's own folders that name a gone process, and follows no link.
TEST(DataLocation, TheSweepLeavesOtherUsersFoldersAndLinksAlone) {
  testing::TempDir dir;
  ::chmod(dir.path().c_str(), 0711);
  // Mode 0711 above lets the unprivileged user pass through to this folder. Mode 01777 lets that
  // user create entries here, while the sticky bit guards those of others.
  auto base = dir.path() / "tmp";
  fs::create_directories(base);
  ::chmod(base.c_str(), 01777);
  auto gone = std::to_string(testing::gone_pid());
  // Another user's folder: root's, when the test runs as root and the sweep as nobody.
  const bool root = ::geteuid() == 0;
  // It names a gone process, just like a folder due for removal, so the owner is what sets it
  // apart. The 36 letters fill the place of the UUID; the sweep looks only at the prefix.
  auto others = base / ("tovel-launcher-" + std::string(36, 'o'));
  if (root) {
    fs::create_directories(others);
    ASSERT_TRUE(core::write_file_atomic(others / ".pid", gone));
    ::chmod(others.c_str(), 0700);
  }
  auto in = inputs(platform::OsFamily::Linux, {{"HOME", (dir.path() / "home").string()}});
  in.system_temp = base;
  const auto location = *layout_for(in);

  auto mine = dir.path() / "mine";
  fs::create_directories(mine);
  // Failures come back as text, one line each, and an empty string means success; an exception is
  // turned into such text too.
  auto failures = testing::run_unprivileged(mine, [&]() -> std::string {
    try {
      auto folder = [&](char c) { return base / ("tovel-launcher-" + std::string(36, c)); };
      auto marked = [&](const fs::path& f, const std::string& pid) {
        fs::create_directories(f / "game-arguments-Xq3ZrT");
        (void)core::write_file_atomic(f / "game-arguments-Xq3ZrT" / "arguments", "secret", 0600);
        if (!pid.empty()) (void)core::write_file_atomic(f / ".pid", pid);
      };
      marked(folder('d'), gone);                         // a killed run's: goes
      marked(folder('a'), std::to_string(::getppid()));  // a running one's: stays
      marked(folder('u'), "");                           // names no process: stays
      marked(mine / "target", gone);                     // reached through a link: stays
      // The target would qualify by owner and process id, and the link's name has the prefix. Only
      // looking at the entry without following it keeps both.
      fs::create_directory_symlink(mine / "target", folder('l'));
      // Marked with a gone process on purpose, so that nothing but the comparison with its own
      // name spares this folder.
      fs::create_directories(location.temp);
      (void)core::write_file_atomic(location.temp / ".pid", gone);  // this run's own: stays
      auto removed = sweep_dead_temp_folders(location);
      std::string out;
      if (removed != 1) out += "removed " + std::to_string(removed) + "\n";
      if (fs::exists(folder('d'))) out += "the killed run's folder stays\n";
      // The innermost files are checked, since a removal that stopped halfway could leave the
      // outer folders standing.
      for (const auto& kept :
           {folder('a') / "game-arguments-Xq3ZrT" / "arguments", folder('u') / "game-arguments-Xq3ZrT" / "arguments",
            mine / "target" / "game-arguments-Xq3ZrT" / "arguments", location.temp / ".pid"}) {
        if (!fs::exists(kept)) out += kept.string() + " went\n";
      }
      // Asked of the link itself: exists() would follow it and answer for the target.
      if (!fs::is_symlink(folder('l'))) out += "the link went\n";
      return out;
    } catch (const std::exception& e) {
      return e.what();
    }
  });
  EXPECT_EQ(failures, "");
  // Checked out here because mode 0700 keeps the unprivileged user from looking inside; without
  // root the folder was never made.
  if (root) {
    EXPECT_TRUE(fs::exists(others / ".pid")) << "another user's folder went";
  }
}

}  // namespace
}  // namespace tovel::folder
