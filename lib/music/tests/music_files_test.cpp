// The music folder's listing: which entries are audio files, and their order.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tovel/folder/data_location.hpp"
#include "tovel/music/music_files.hpp"
#include "tovel/music/plugin.hpp"
#include "tovel/testing/plugin_harness.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::music {
namespace {

namespace fs = std::filesystem;

// Registered during static initialisation, before the tests run, so that the plugin test below has
// a data folder of its own process.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::ProcessDataRoot);

// The temporary stream is closed at the end of the statement, so the file is complete on return.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

std::vector<std::string> names(const std::vector<MusicFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.name);
  return out;
}

TEST(MusicFiles, KeepsAudioFilesSortedByLowerCasedName) {
  testing::TempDir dir;
  const auto& d = dir.path();
  // The names cover an upper-case extension, a leading dot as the only dot, two dots in a row, no
  // extension at all, letters beyond ASCII and bytes that are not UTF-8.
  for (const char* n : {"Song.MP3", "intro.flac", "cover.png", ".mp3", "a.b.ogg", "noext", "\xC3\x89t\xC3\xA9.opus",
                        "zulu.aif", "\xFF\xFE.mp3", "..wav"}) {
    touch(d / n);
  }
  fs::create_directory(d / "album.mp3");                   // a folder, whatever its name
  touch(d / "album.mp3" / "inside.mp3");                   // never searched
  fs::create_symlink(d / "intro.flac", d / "linked.M4A");  // a link to a file counts
  fs::create_symlink(d / "gone", d / "dead.wav");          // a dangling one does not
  // A pipe has a matching name but is not a regular file, so it must be missing from the result.
  ASSERT_EQ(mkfifo((d / "pipe.ogg").c_str(), 0600), 0);

  auto files = list_music_files(d);
  ASSERT_TRUE(files);
  // The keys are compared byte by byte: "." sorts before the letters, "song.mp3" falls between
  // "linked.m4a" and "zulu.aif", and é, which starts with the byte C3, comes after z.
  EXPECT_EQ(names(*files), (std::vector<std::string>{"..wav", "a.b.ogg", "intro.flac", "linked.M4A", "Song.MP3",
                                                     "zulu.aif", "\xC3\x89t\xC3\xA9.opus"}));
  // The lower-cased key serves the order only; name and path keep their original case.
  EXPECT_EQ((*files)[4].path, (d / "Song.MP3").string());
  core::OJson j = (*files)[0];
  EXPECT_EQ(j.dump(), core::OJson({{"name", "..wav"}, {"path", (d / "..wav").string()}}).dump());
}

TEST(MusicFiles, LowerCasesBeyondAscii) {
  EXPECT_EQ(lower_case("\xC3\x89T\xC3\x89 \xCE\xA3"), "\xC3\xA9t\xC3\xA9 \xCF\x83");
  // One code point becomes two here: i followed by the combining dot U+0307.
  EXPECT_EQ(lower_case("\xC4\xB0"), "i\xCC\x87");
}

TEST(MusicFiles, FolderThatCannotBeListed) {
  testing::TempDir dir;
  touch(dir.path() / "file");
  // A path that exists but is a plain file fails to open as a folder, just like a missing one.
  for (const auto& p : {dir.path() / "missing", dir.path() / "file"}) {
    auto files = list_music_files(p);
    ASSERT_FALSE(files) << p;
    EXPECT_EQ(to_error_record(files.error())["kind"], "Io");
  }
  EXPECT_EQ(to_error_record(list_music_files(dir.path() / "missing").error())["message"], "No such file or directory");
}

TEST(MusicFiles, CommandListsTheDataFoldersMusic) {
  testing::RecordingApp app;
  auto plugin = make_plugin();
  const auto& music = folder::data_location().music;
  // The folder has to exist first, since a missing one would be an error and not the empty list
  // expected next.
  fs::create_directories(music);
  auto empty = testing::call_command(plugin, app, "cmd_list_music_files");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->dump(), "[]");
  // The plugin stays the same while files are added, so the second call shows that the listing is
  // not kept from the first.
  touch(music / "b.ogg");
  touch(music / "A.wav");
  auto listed = testing::call_command(plugin, app, "cmd_list_music_files");
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)[0]["name"], "A.wav");
  EXPECT_EQ((*listed)[1]["path"], (music / "b.ogg").string());
}

}  // namespace
}  // namespace tovel::music
