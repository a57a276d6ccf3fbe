#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/json.hpp"
#include "tovel/folder/data_location.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/testing/wait_until.hpp"

namespace tovel::folder {
namespace {

LayoutInputs inputs(platform::OsFamily family, std::map<std::string, std::string> env) {
  LayoutInputs in;
  in.family = family;
  in.getenv = [env](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  in.system_temp = "/tmp";
  return in;
}

TEST(DataLocation, LayoutPerFamily) {
  auto win = layout_for(inputs(platform::OsFamily::Windows, {{"APPDATA", R"(C:\Users\a\AppData\Roaming)"}}));
  ASSERT_TRUE(win);
  EXPECT_EQ(win->root.string(), R"(C:\Users\a\AppData\Roaming\tovel)");
  EXPECT_EQ(win->config.string(), R"(C:\Users\a\AppData\Roaming\tovel\config.toml)");
  EXPECT_EQ(win->authlib_injector.string(), R"(C:\Users\a\AppData\Roaming\tovel\authlib-injector.jar)");
  EXPECT_EQ(win->cache.string(), R"(C:\Users\a\AppData\Roaming\tovel\cache)");

  auto linux_ = layout_for(inputs(platform::OsFamily::Linux, {{"HOME", "/home/a"}}));
  ASSERT_TRUE(linux_);
  EXPECT_EQ(linux_->root, "/home/a/.tovel");
  EXPECT_EQ(linux_->cache, "/home/a/.cache/tovel-launcher");
  EXPECT_EQ(linux_->temp.parent_path(), "/tmp");
  EXPECT_EQ(linux_->temp.filename().string().size(), 51u);
  EXPECT_TRUE(linux_->temp.filename().string().starts_with("tovel-launcher-"));

  auto mac = layout_for(inputs(platform::OsFamily::Macos, {{"HOME", "/Users/a"}}));
  EXPECT_EQ(mac->root, "/Users/a/tovel");

  EXPECT_EQ(layout_for(inputs(platform::OsFamily::Linux, {})).error(), LayoutError::NoHome);
  EXPECT_EQ(layout_for(inputs(platform::OsFamily::Linux, {{"HOME", "/home/\xff"}})).error(), LayoutError::NoHome);
  EXPECT_EQ(layout_for(inputs(platform::OsFamily::Windows, {{"HOME", "/x"}})).error(), LayoutError::NoAppData);
}

TEST(DataLocation, JsonHasElevenKeysAndRefusesBadUtf8) {
  auto d = layout_for(inputs(platform::OsFamily::Linux, {{"HOME", "/home/a"}}));
  auto j = data_location_json(*d);
  ASSERT_TRUE(j);
  std::vector<std::string> keys;
  for (auto it = j->begin(); it != j->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"root", "accounts", "authlib_injector", "instances", "cache", "logs",
                                            "resources", "music", "runtime", "temp", "config"}));
  d->instances = "/home/\xff";
  EXPECT_EQ(data_location_json(*d).error(), "path contains invalid UTF-8 characters");
}

TEST(DataLocation, PrepareWritesTheProfileFileEveryTime) {
  testing::TempDir dir;
  auto d = layout_for(inputs(platform::OsFamily::Linux, {{"HOME", dir.path().string()}}));
  std::filesystem::create_directories(d->root);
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
  pid_t pid = ::fork();
  if (pid == 0) {
    prepare_data_folder(*d);
    ::_exit(0);
  }
  int status = -1;
  if (!testing::wait_until([&] { return ::waitpid(pid, &status, WNOHANG) != 0; }, std::chrono::seconds(5))) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the start waited on the FIFO";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(std::filesystem::is_fifo(profiles));
}

TEST(DataLocation, StartSweepsTheCopiesOfSavesThatWereKilled) {
  testing::TempDir dir;
  auto d = layout_for(inputs(platform::OsFamily::Linux, {{"HOME", dir.path().string()}}));
  std::filesystem::create_directories(d->accounts);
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

}  // namespace
}  // namespace tovel::folder
