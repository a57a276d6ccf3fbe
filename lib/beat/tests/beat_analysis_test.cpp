// Beat tracking through the stand-in library: answers, the cache by content,
// a broken library fetched again, and failures that are never cached.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "tovel/beat/beat_analysis.hpp"
#include "tovel/beat/plugin.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/folder/data_location.hpp"
#include "tovel/testing/fake_service.hpp"
#include "tovel/testing/plugin_harness.hpp"

namespace tovel::beat {
namespace {

namespace fs = std::filesystem;
using testing::FakeService;
using testing::Reply;

// Registered during static initialisation, ahead of the test run; googletest takes ownership of
// the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::ProcessDataRoot);

std::string cadeno_bytes() { return core::read_file(TOVEL_CADENO_STANDIN).value(); }

// A failed ASSERT here returns from this helper only, so the calling test is marked failed but
// carries on.
void write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(core::write_file_atomic(file, bytes));
}

Reply bytes_reply(std::string body) {
  Reply r;
  r.body = std::move(body);
  r.content_type = "application/octet-stream";
  return r;
}

// Gives each test a fresh folder with no library in it and a local service that answers any
// request with the good library bytes. The request count then shows whether a download took place.
// `dir` must stay declared above `cache`, whose initialiser reads it.
class Beats : public ::testing::Test {
 protected:
  Beats() {
    core::Endpoints endpoints;
    endpoints.cadeno_releases = source.base_url() + "/cadeno";
    library = multiplayer::beat_library(dir.path() / "runtime", endpoints);
    source.fallback([](const auto&) { return bytes_reply(cadeno_bytes()); });
  }
  std::expected<BeatAnalysis, Error> analyse(const fs::path& audio) {
    return parse_audio_file(audio.string(), library, cache);
  }
  fs::path audio(const std::string& name, std::size_t size, char seed = 'a') {
    std::string bytes(size, seed);
    // The bytes depend only on size and seed, not on the name: 'a' gives 97, 104, 111 and so on,
    // wrapping at 256. Two files of equal size and seed therefore share one cache entry.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7);
    write(dir.path() / name, bytes);
    return dir.path() / name;
  }

  testing::TempDir dir;
  FakeService source;
  multiplayer::LibraryDescriptor library;
  fs::path cache = dir.path() / "cache" / "beat_this";
};

// The library file is never written, so verification fails with a kind other than ChecksumMismatch
// and the download branch is not entered.
TEST_F(Beats, MissingLibraryIsAnErrorAndNothingIsFetched) {
  auto result = analyse(audio("song.ogg", 1000));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Error::Kind::Io);
  EXPECT_EQ(source.request_count(), 0u);
}

// Goes through a first run that fills the cache, a planted entry that must be believed, and a
// cut-off entry that must be replaced. The library stays intact throughout, hence no requests at
// the end.
TEST_F(Beats, AnswersFromTheLibraryThenFromTheCacheByContent) {
  write(library.path(), cadeno_bytes());
  auto song = audio("song.ogg", 64000);
  auto first = analyse(song);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_GE(first->beats.size(), 4u);
  EXPECT_EQ(first->mel.shape, (std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ(first->mel.data.size(), 6u);
  // One downbeat for every four beats, rounded up: 4 beats give (4 + 3) / 4 = 1 and 5 beats give
  // 2.
  EXPECT_EQ(first->downbeats.size(), (first->beats.size() + 3) / 4);

  auto cached = cache / (multiplayer::sha256_hex(core::read_file(song).value()) + ".json");
  ASSERT_TRUE(fs::exists(cached));
  // Exact equality is fair here, since the shortest written form of a float reads back as the same
  // float.
  EXPECT_EQ(core::parse_json<BeatAnalysis>(core::read_file(cached).value()).value(), *first);

  // An entry that differs from what the library would say shows where answers come from.
  const std::string planted =
      R"({"beats":[4.2],"downbeats":[],"mel":{"shape":[1],"data":[0.5]},"beat_logits":[],"downbeat_logits":[]})";
  write(cached, planted);
  fs::copy_file(song, dir.path() / "copy.mp3");
  // The copy has another name and extension but the same bytes, so its hash leads to the same
  // planted entry.
  for (const auto& file : {song, dir.path() / "copy.mp3"}) {
    auto again = analyse(file);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->beats, std::vector<float>{4.2f}) << file;
  }

  // An entry that is no longer an analysis is passed over and rewritten.
  write(cached, "{\"beats\":");
  auto rerun = analyse(song);
  ASSERT_TRUE(rerun);
  EXPECT_EQ(*rerun, *first);
  EXPECT_TRUE(core::parse_json<BeatAnalysis>(core::read_file(cached).value()));
  EXPECT_EQ(source.request_count(), 0u);
}

TEST_F(Beats, ABrokenLibraryIsFetchedAgainBeforeTheAnalysis) {
  auto broken = cadeno_bytes();
  // Changing bits of one byte keeps the file's size, so only its checksum gives it away.
  broken[100] ^= 0x55;
  write(library.path(), broken);
  ASSERT_TRUE(analyse(audio("song.ogg", 20000)));
  EXPECT_EQ(source.request_count(), 1u);
  // The download must also replace the broken file on disk, or the next call would fetch it again.
  EXPECT_EQ(core::read_file(library.path()).value(), cadeno_bytes());

  write(library.path(), broken);
  source.fallback([&](const auto&) { return bytes_reply(broken); });
  // This file has the same bytes as song.ogg above, so its answer is already cached. The error
  // shows that the library check comes first and that a cached answer does not hide a library that
  // cannot be repaired.
  auto failed = analyse(audio("other.ogg", 20000));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, Error::Kind::AllSourceFailed);
}

TEST_F(Beats, FailuresAreAnswersAndNeverCached) {
  write(library.path(), cadeno_bytes());
  // An empty file can still be read and hashed, so it gets as far as the library, whose status -3
  // becomes the error.
  auto empty = analyse(audio("silence.wav", 0));
  ASSERT_FALSE(empty);
  EXPECT_EQ(core::dump_compact(to_error_record(empty.error())),
            R"({"kind":"AnalysisFailed","message":"The beat analysis failed with status -3"})");
  // The folder may be absent or empty. exists() is asked first because is_empty() throws on a
  // missing path.
  EXPECT_FALSE(fs::exists(cache) && !fs::is_empty(cache));

  // A plain blocking open of a FIFO with no writer would hang, so this case also shows that the
  // file type is checked.
  ASSERT_EQ(mkfifo((dir.path() / "pipe.ogg").c_str(), 0600), 0);
  for (const auto& bad : {dir.path() / "missing.ogg", dir.path() / "pipe.ogg", dir.path()}) {
    auto result = analyse(bad);
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error().kind, Error::Kind::Io) << bad;
  }
}

TEST(BeatRecords, ReadInEitherFormWrittenInShortestForm) {
  BeatAnalysis a{{0.1f, 1.0f}, {0.1f}, {{2, 3}, {1, 2, 3, 4, 5, 6}}, {-0.5f}, {2.5f}};
  core::OJson j = a;
  const std::string written =
      R"({"beats":[0.1,1.0],"downbeats":[0.1],"mel":{"shape":[2,3],"data":[1.0,2.0,3.0,4.0,5.0,6.0]},"beat_logits":[-0.5],"downbeat_logits":[2.5]})";
  EXPECT_EQ(core::dump_compact(j), written);
  EXPECT_EQ(core::parse_json<BeatAnalysis>(written).value(), a);
  // The two forms can be mixed: the outer record is an object with its keys shuffled, while `mel`
  // is an array holding shape, then data. Whole numbers such as 1 are accepted for floats.
  auto reordered = core::parse_json<BeatAnalysis>(
      R"({"downbeat_logits":[2.5],"mel":[[2,3],[1,2,3,4,5,6]],"beat_logits":[-0.5],"downbeats":[0.1],"beats":[0.1,1]})");
  EXPECT_EQ(reordered.value(), a);
  EXPECT_EQ(
      core::parse_json<BeatAnalysis>(R"([[0.1,1],[0.1],{"shape":[2,3],"data":[1,2,3,4,5,6]},[-0.5],[2.5]])").value(),
      a);
  // Four keys are missing, and none of them may default to empty.
  EXPECT_FALSE(core::parse_json<BeatAnalysis>(R"({"beats":[]})"));
}

TEST(BeatPlugin, DownloadThenAnalyseThroughTheCommands) {
  FakeService source;
  source.fallback([](const auto&) { return bytes_reply(cadeno_bytes()); });
  testing::TempDir settings;
  write(settings.path() / "endpoints.toml", "cadeno_releases = \"" + source.base_url() + "/c\"\n");
  // The process reads its endpoints once, on first use; no other test of this program does.
  setenv("TOVEL_ENDPOINTS", (settings.path() / "endpoints.toml").c_str(), 1);

  testing::RecordingApp app;
  // Called without a context, so it takes the process-wide one; the environment variable has to be
  // set before this.
  auto plugin = make_plugin();
  plugin.setup(app);
  auto song = folder::data_location().music / "song.flac";
  write(song, std::string(30000, 'x'));
  // No library has been downloaded yet, so the analysis is rejected. The same call succeeds
  // further down, once the download command has run.
  EXPECT_EQ(testing::call_command(plugin, app, "cmd_parse_audio_file", {{"path", song.string()}}).error()["kind"],
            "Io");
  EXPECT_EQ(testing::call_command(plugin, app, "cmd_cancel_download_library_task").value(), nullptr);

  auto channel = std::make_shared<testing::RecordingChannel>();
  EXPECT_EQ(testing::call_command(plugin, app, "cmd_spawn_download_library_task", {{"channel", {{"__channel__", 3u}}}},
                                  channel)
                .value(),
            nullptr);
  EXPECT_EQ(source.requests().at(0).path,
            "/c/releases/download/v0.1.0-0802533/" + multiplayer::beat_library("", core::endpoints()).file_name);
  EXPECT_FALSE(channel->messages().empty());
  auto analysis = testing::call_command(plugin, app, "cmd_parse_audio_file", {{"path", song.string()}});
  ASSERT_TRUE(analysis);
  EXPECT_EQ((*analysis)["mel"]["shape"], core::OJson({2, 3}));
  EXPECT_TRUE(fs::is_directory(folder::data_location().cache / "beat_this"));
}

}  // namespace
}  // namespace tovel::beat
