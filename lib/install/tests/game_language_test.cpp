// options.txt with the game language.

#include "tovel/install/game_language.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "tovel/core/atomic_file.hpp"
#include "tovel/install/vanilla.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::install {
namespace {

namespace fs = std::filesystem;

// Checks the text for a language code and a release date. An absent release means the date is
// unknown; an absent text means that no options are to be written.
TEST(GameLanguageTest, OptionTextByCodeAndReleaseDate) {
  struct Case {
    std::string code;
    std::optional<std::string> release;
    std::optional<std::string> text;
  };
  // The rows sit on both sides of each change: up to 2011-11-18 there is no text, from 2011-11-19
  // the region is in upper case, and from 2016-06-09 it is in lower case. An unknown or unusable
  // date is treated like a recent one, and a code that is not recognised becomes en_us.
  const Case cases[] = {
      {"zh_tw", "2015-03-01T00:00:00+00:00", "lang:zh_TW\nforceUnicodeFont:true\n"},
      {"de_de", "2023-12-07T12:56:20+00:00", "lang:de_de\n"},
      {"ja_jp", "2013-06-01", "lang:ja_JP\nforceUnicodeFont:true\n"},
      {"ko_kr", std::nullopt, "lang:ko_kr\nforceUnicodeFont:true\n"},
      {"en_us", "2011-11-18T10:00:00+00:00", std::nullopt},
      {"en_us", "2011-11-19T10:00:00+00:00", "lang:en_US\n"},
      {"en_us", "2016-06-08T00:00:00+00:00", "lang:en_US\n"},
      {"en_us", "2016-06-09T00:00:00+00:00", "lang:en_us\n"},
      {"en_us", "2011-11", "lang:en_us\n"},            // too short to be a date
      {"en_us", "2010-01-0\xc3\xa9", "lang:en_us\n"},  // the tenth byte ends inside a character
      {"ZH_CN", "2020-01-01", "lang:en_us\n"},
      {"xx_yy", "2020-01-01", "lang:en_us\n"},
      {"", "2020-01-01", "lang:en_us\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code + " " + c.release.value_or("none"));
    EXPECT_EQ(language_options_text(c.code, c.release), c.text);
  }
}

class SetGameLanguageTest : public ::testing::Test {
 protected:
  // Declared first because the paths below, and then `target`, are built from it in order of
  // declaration.
  testing::TempDir dir;
  fs::path folder = dir.path() / "instances" / "a";
  fs::path versions = dir.path() / "versions";
  instance::Instance instance;
  config::Config config;
  LanguageTarget target{folder, versions, [] { return std::string("ko_kr"); }};

  // Leaves the versions folder out, so a test that does not call `write_version` runs without a
  // stored version.
  void SetUp() override {
    fs::create_directories(folder);
    instance.id = "a";
    instance.config.runtime.minecraft = "1.8.9";
  }
  void write_version(const std::string& release) {
    fs::create_directories(versions / "1.8.9");
    ASSERT_TRUE(core::write_file_atomic(version_json_path(versions, "1.8.9"),
                                        R"({"id": "1.8.9", "releaseTime": ")" + release + R"("})"));
  }
  // The fallback text tells a missing file from an empty one.
  std::string options() { return core::read_file(folder / "options.txt").value_or("<none>"); }
};

TEST_F(SetGameLanguageTest, ConfiguredOrSystemLanguageByTheStoredVersion) {
  write_version("2015-12-03T09:24:39+00:00");
  config.language = "fr_fr";
  ASSERT_TRUE(set_game_language(config, instance, target));
  EXPECT_EQ(options(), "lang:fr_FR\n");

  // Removed because an existing options.txt would be kept and hide the next result.
  fs::remove(folder / "options.txt");
  fs::remove_all(versions);
  config.language.reset();
  ASSERT_TRUE(set_game_language(config, instance, target));
  EXPECT_EQ(options(), "lang:ko_kr\nforceUnicodeFont:true\n");

  fs::remove(folder / "options.txt");
  write_version("2010-01-01");
  // A version too old for a language setting is a success that writes nothing.
  ASSERT_TRUE(set_game_language(config, instance, target));
  EXPECT_FALSE(fs::exists(folder / "options.txt"));
}

TEST_F(SetGameLanguageTest, AnythingAlreadyInThePlaceIsKept) {
  // Even an empty file counts as present.
  ASSERT_TRUE(core::write_file_atomic(folder / "options.txt", ""));
  ASSERT_TRUE(set_game_language(config, instance, target));
  EXPECT_EQ(options(), "");

  fs::remove(folder / "options.txt");
  auto elsewhere = dir.path() / "elsewhere.txt";
  fs::create_symlink(elsewhere, folder / "options.txt");  // dangling: writing through it would create a file outside
  ASSERT_TRUE(set_game_language(config, instance, target));
  EXPECT_FALSE(fs::exists(elsewhere));

  // A missing instance folder is a failure of this step alone.
  target.instance_folder = dir.path() / "instances" / "gone";
  auto failed = set_game_language(config, instance, target);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, InstallError::Kind::Io);
}

}  // namespace
}  // namespace tovel::install
