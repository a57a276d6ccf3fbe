/*
 * Checks loading and saving of config.toml on a real file system, in a temporary folder. Loading
 * creates a missing file, rewrites a good one in its normal form, and moves an unusable one aside
 * under a config.toml.broken- name before writing the defaults. The tests look at the returned
 * config, the bytes and mode left on disk, and the log lines. Cases that depend on file
 * permissions run through run_unprivileged, since root isn't held back by mode bits.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "fixture.hpp"
#include "tovel/config/config_file.hpp"
#include "tovel/config/config_toml.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/json.hpp"
#include "tovel/core/log.hpp"
#include "tovel/testing/log_recorder.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/testing/unprivileged.hpp"

namespace tovel::config {
namespace {

using test::fixture;

namespace fs = std::filesystem;

// A failed read gives a marker text that matches no expected content, so the comparison fails with
// a readable value.
std::string read(const fs::path& p) { return core::read_file(p).value_or("<unreadable>"); }

unsigned mode_of(const fs::path& p) {
  // Zeroed first, so that a failed stat gives mode 0 and not leftover memory. stat follows links,
  // so for a link this is the mode of its target.
  struct ::stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

std::vector<fs::path> broken_copies(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    // Tests match the prefix only, because the rest of the name differs from copy to copy.
    if (e.path().filename().string().starts_with("config.toml.broken-")) out.push_back(e.path());
  }
  return out;
}

// gtest builds a new object for each test, so the tests share no folder or log. Members are built
// in the order declared, and path uses dir, so dir must stay first.
class ConfigFile : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path path = dir.path() / "config.toml";
  testing::LogRecorder log{"config"};
};

TEST_F(ConfigFile, MissingFileIsCreatedWithTheDefaults) {
  auto c = load_config_file(path);
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(*c, default_config());
  EXPECT_EQ(read(path), fixture("default_config.toml"));
  EXPECT_EQ(mode_of(path), 0600u);
  // Compares the whole log, so a further line on this path would fail the test.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"INFO No config file, using default config"});
}

TEST_F(ConfigFile, GoodFileIsRewrittenInItsNormalForm) {
  // An empty file is a valid document and loads as settings, unlike the broken ones further down;
  // it must not be kept aside.
  for (const char* text : {"", "update_channel = \"Release\"\ntheme = \"x\"\n[music]\nenabled = true\n"}) {
    // Written with 0644 on purpose: loading has to narrow it to 0600, which is checked below.
    ASSERT_TRUE(core::write_file_atomic(path, text, 0644));
    auto c = load_config_file(path);
    ASSERT_TRUE(c) << c.error().message;
    EXPECT_EQ(read(path), *serialize_config_toml(*c));
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_TRUE(broken_copies(dir.path()).empty());
  }
  // The file now holds the rewritten second text. Loading it again shows that the known setting
  // survived, while the unknown theme key is gone.
  auto c = load_config_file(path);
  EXPECT_TRUE(c->music.enabled);
  EXPECT_EQ(read(path).find("theme"), std::string::npos);
  EXPECT_EQ(log.lines().back(), "INFO Loaded config from file");
}

TEST_F(ConfigFile, UnusableFileIsKeptAsideAndReplacedByTheDefaults) {
  struct Case {
    std::string bytes;
    const char* line;
  };
  const std::string offline_ok = fixture("offline_account.toml");
  std::string bad_account = offline_ok;
  // 16 is the length of the text being replaced, type = "Offline" with its quotes. The lower-case
  // kind is unknown, and a bad account makes the whole file unusable.
  bad_account.replace(bad_account.find("type = \"Offline\""), 16, "type = \"offline\"");
  // Two log lines are told apart: bytes that are text but not valid settings, and bytes that
  // aren't UTF-8. In the last case the literal is split because \xfe followed by a would be read
  // as one longer hex escape, and the length 8 is given because the text holds NUL bytes.
  const Case cases[] = {
      {"[music\nenabled = true\n", "ERROR Config file is not a toml file, reset it"},
      {"[launch]\ngc = \"Shenandoah\"\n", "ERROR Config file is not a toml file, reset it"},
      {bad_account, "ERROR Config file is not a toml file, reset it"},
      {"palette = \"\xff\xfe\"\n", "ERROR Could not read config file, reset it"},
      {std::string("\xff\xfe"
                   "a\0=\0t\0",
                   8),
       "ERROR Could not read config file, reset it"},
  };
  for (const auto& c : cases) {
    // Clears the copy kept by the case before, so that exactly one is expected below.
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    ASSERT_TRUE(core::write_file_atomic(path, c.bytes, 0644));
    auto loaded = load_config_file(path);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(*loaded, default_config());
    EXPECT_EQ(read(path), fixture("default_config.toml"));
    auto kept = broken_copies(dir.path());
    ASSERT_EQ(kept.size(), 1u) << c.line;
    EXPECT_EQ(read(kept[0]), c.bytes);
    auto lines = log.lines();
    // The recorder keeps the lines of earlier cases, so only the last two count: the reason first,
    // then the name of the kept copy.
    EXPECT_EQ(lines[lines.size() - 2], c.line);
    EXPECT_TRUE(lines.back().starts_with("WARN Kept the broken config file as config.toml.broken-")) << lines.back();
  }

  // A second break within the same second keeps both copies.
  ASSERT_TRUE(core::write_file_atomic(path, "[", 0644));
  ASSERT_TRUE(load_config_file(path));
  ASSERT_TRUE(core::write_file_atomic(path, "]", 0644));
  ASSERT_TRUE(load_config_file(path));
  // One copy is left from the last case of the loop and two are new, so 3 is reached only if no
  // copy replaced another.
  EXPECT_EQ(broken_copies(dir.path()).size(), 3u);
}

// What sits at config.toml, what loading and saving answer, and what is there afterwards.
TEST_F(ConfigFile, HostileFormsNeverHangAndNeverLoseTheFile) {
  const std::string good = "auto_update = false\n";
  // Read here: the part run as another user may not enter the folder the clone lives in.
  const std::string defaults = fixture("default_config.toml");
  // Io stands for a refused load and save with the file left alone, Defaults for a reset, Loaded
  // for a normal read.
  enum class Answer { Defaults, Loaded, Io };
  struct Case {
    std::string name;
    std::function<void(const fs::path& file)> plant;
    Answer answer;
    // Checks the folder after the load and answers an empty string when it is as expected,
    // otherwise what is wrong.
    std::function<std::string(const fs::path& dir, const fs::path& file)> after;
  };
  // The was test looks at the kept entry itself, so a fifo must still be a fifo and a link still a
  // link. defaults is captured by reference and must outlive the cases.
  auto kept_aside = [&defaults](std::function<bool(const fs::path&)> was) {
    return [was, &defaults](const fs::path& d, const fs::path& f) -> std::string {
      auto kept = broken_copies(d);
      if (kept.size() != 1 || !was(kept[0])) return "not kept aside as it was";
      if (read(f) != defaults) return "no defaults written";
      return "";
    };
  };
  auto unchanged = [good](const fs::path& d, const fs::path& f) -> std::string {
    if (!broken_copies(d).empty()) return "kept aside";
    return read(f) == good ? "" : "changed to " + read(f);
  };
  // Opening a fifo for reading waits for a writer, and /dev/zero never ends, so a plain read of
  // either would hang. The read-only folder gets its mode after the file is written, as nothing
  // could be created in it before.
  std::vector<Case> cases = {
      {"fifo", [](auto& f) { ::mkfifo(f.c_str(), 0600); }, Answer::Defaults,
       kept_aside([](auto& p) { return fs::is_fifo(p); })},
      {"link to a device", [](auto& f) { fs::create_symlink("/dev/zero", f); }, Answer::Defaults,
       kept_aside([](auto& p) { return fs::is_symlink(p); })},
      {"link to a good file",
       [good](auto& f) {
         // The link's target is relative, so it is looked up in the link's own folder, where
         // real.toml is written.
         core::write_file_atomic(f.parent_path() / "real.toml", good).value();
         fs::create_symlink("real.toml", f);
       },
       Answer::Loaded,
       [](auto& d, auto& f) -> std::string {
         if (!fs::is_symlink(f)) return "the link was replaced";
         // Only the start is compared, because loading rewrites the target in its normal form,
         // with further keys after this one.
         return read(d / "real.toml").starts_with("auto_update = false") ? "" : "target lost its settings";
       }},
      {"read-only file", [good](auto& f) { core::write_file_atomic(f, good, 0444).value(); }, Answer::Io, unchanged},
      {"read-only folder",
       [good](auto& f) {
         core::write_file_atomic(f, good, 0600).value();
         ::chmod(f.parent_path().c_str(), 0555);
       },
       Answer::Io, unchanged},
      {"directory in its place", [](auto& f) { fs::create_directory(f); }, Answer::Defaults,
       kept_aside([](auto& p) { return fs::is_directory(p); })},
      {"10 MB of junk", [](auto& f) { core::write_file_atomic(f, std::string(10 << 20, 'j'), 0600).value(); },
       Answer::Defaults,
       // The copy holds what the player had: no more readable than before.
       kept_aside([](auto& p) { return fs::file_size(p) == 10u << 20 && mode_of(p) == 0600; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir tmp;
    // A folder below the temporary root, so that the case that takes away write permission changes
    // only this one.
    auto data = tmp.path() / "data";
    auto file = data / "config.toml";
    fs::create_directories(data);
    c.plant(file);
    // The callback answers a string instead of using gtest macros, and an empty one means success.
    auto problem = testing::run_unprivileged(
        tmp.path(),
        [&]() -> std::string {
          auto loaded = load_config_file(file);
          switch (c.answer) {
            case Answer::Io:
              if (loaded || loaded.error().kind != ConfigError::Kind::Io) return "load did not answer Io";
              // Saving must be refused as well, or the player's file would be replaced after a
              // load that failed.
              if (save_config(file, default_config())) return "save did not refuse";
              break;
            case Answer::Defaults:
              if (!loaded || *loaded != default_config()) return "load did not answer the defaults";
              break;
            case Answer::Loaded:
              if (!loaded || loaded->auto_update) return "load did not read the file";
              break;
          }
          return c.after(data, file);
        },
        5);
    // The mode is put back afterwards, since entries can't be removed from a folder without write
    // permission.
    EXPECT_EQ(problem, "");
    ::chmod(data.c_str(), 0755);
  }
}

// Loading creates a missing file but not a missing folder; that is an error for the caller to
// handle.
TEST_F(ConfigFile, MissingFolderAnswersIo) {
  auto c = load_config_file(dir.path() / "absent" / "config.toml");
  ASSERT_FALSE(c);
  EXPECT_EQ(to_error_record(c.error())["kind"], "Io");
}

TEST_F(ConfigFile, SavesReplaceTheFileAndKeepTheWholeUnsignedRange) {
  Config changed;
  changed.language = "fr_fr";
  changed.current_account = account::OfflineAccount{"P", core::Uuid::random_v4(), "https://skins.example/p.png"};
  ASSERT_TRUE(save_config(path, changed));
  EXPECT_EQ(mode_of(path), 0600u);
  // The result equals a config only if the load succeeded, so this covers the error case too.
  EXPECT_EQ(load_config_file(path), changed);
  // The first line is the save's own, because the load adds its lines after it.
  EXPECT_EQ(log.lines().front(), "DEBUG Saved config to file");

  Config huge = changed;
  huge.launch.max_memory = UINT64_MAX;
  ASSERT_TRUE(save_config(path, huge));
  EXPECT_EQ(load_config_file(path), huge);
}

// A sign-in that saturated `expires_at` at the largest u64 must not cost the
// player the settings file and the current account at the next start.
TEST_F(ConfigFile, AnExpiryAboveTheSignedRangeLoadsWithEverythingElse) {
  // Settings stand both before and after the account, so the checks below notice if the large
  // number costs its neighbours.
  const std::string text =
      "auto_update = false\n\n[current_account]\ntype = \"Microsoft\"\n\n[current_account.data]\n"
      "refresh_token = \"r\"\nminecraft_access_token = \"a\"\nexpires_at = 18446744073709551615\n\n"
      "[current_account.data.profile]\nprofile_name = \"S\"\nuuid = \"069a79f4-44e9-4726-a5be-fca90e38aaf5\"\n"
      "skins = []\ncapes = []\n\n[music]\nenabled = true\n";
  ASSERT_TRUE(core::write_file_atomic(path, text, 0600));
  auto loaded = load_config_file(path);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_TRUE(broken_copies(dir.path()).empty());
  EXPECT_FALSE(loaded->auto_update);
  EXPECT_TRUE(loaded->music.enabled);
  ASSERT_TRUE(loaded->current_account);
  EXPECT_EQ(std::get<account::MicrosoftAccount>(*loaded->current_account).expires_at, UINT64_MAX);
  // Written back in the normal form, the value is there as it was.
  EXPECT_NE(read(path).find("expires_at = 18446744073709551615\n"), std::string::npos) << read(path);
  // A second load reads what the first one wrote back, so the rewritten file must be as readable
  // as the original text.
  EXPECT_EQ(load_config_file(path), *loaded);
}

}  // namespace
}  // namespace tovel::config
