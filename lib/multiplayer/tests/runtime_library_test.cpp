// Fetching, checking and loading the run-time libraries against loopback sources.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <thread>

#include "support.hpp"
#include "tovel/testing/fake_service.hpp"
#include "tovel/testing/plugin_harness.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/testing/wait_until.hpp"

namespace tovel::multiplayer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeService;
using testing::Reply;

// With trickle at 0 the body has no pacing. Otherwise it goes out in pieces of that many bytes
// with a 10 ms pause, so 1 MiB in pieces of 64 KiB makes 16 pieces and takes roughly 160 ms.
Reply bytes_reply(std::string body, std::size_t trickle = 0) {
  Reply r;
  r.body = std::move(body);
  r.content_type = "application/octet-stream";
  if (trickle) {
    r.trickle_bytes = trickle;
    r.trickle_pause = 10ms;
  }
  return r;
}

// Cuts the server's base URL off the front, leaving the path under which a reply is registered.
// The URL must belong to that server, as the prefix is removed by length and not compared.
std::string path_of(const std::string& url, const FakeService& server) { return url.substr(server.base_url().size()); }

// Gives each test its own folder and two local servers, so that the first and second source of the
// rooms library can fail independently. The descriptor is built from their addresses, and nothing
// is downloaded until a test asks for it.
class Fetch : public ::testing::Test {
 protected:
  Fetch() {
    endpoints.varnel_storage = storage.base_url() + "/bucket";
    // This base ends in a slash and the one below does not, so both forms go through the trimming
    // that the source test compares.
    endpoints.varnel_releases = releases.base_url() + "/morvane/tovel-varnel/";
    endpoints.cadeno_releases = releases.base_url() + "/morvane/cadeno";
    library = varnel_library(root.path() / "runtime", endpoints);
  }

  testing::TempDir root;
  FakeService storage, releases;
  core::Endpoints endpoints;
  LibraryDescriptor library;
};

TEST_F(Fetch, SourcesInOrderWithTheirFixedPaths) {
  ASSERT_EQ(library.sources.size(), 2u);
  EXPECT_EQ(library.sources[0], storage.base_url() + "/bucket/v0.1.0-dcfd183/" + library.file_name);
  // The expected URL has a single slash before "releases", although the configured base already
  // ends in one.
  EXPECT_EQ(library.sources[1],
            releases.base_url() + "/morvane/tovel-varnel/releases/download/v0.1.0-dcfd183/" + library.file_name);
  EXPECT_EQ(library.path(), root.path() / "runtime" / "tovel-varnel" / library.file_name);
  auto beat = beat_library(root.path() / "runtime", endpoints);
  // Comparing the whole vector also checks that the beat library has exactly one source.
  EXPECT_EQ(beat.sources,
            std::vector<std::string>{releases.base_url() + "/morvane/cadeno/releases/download/v0.1.0-0802533/" +
                                     beat.file_name});
  EXPECT_EQ(beat.path().parent_path().filename(), "beat-this");
  EXPECT_EQ(library_file_name(RuntimeLibrary::Rooms, platform::OsFamily::Windows),
            "tovel_varnel_aarch64-pc-windows-msvc.dll");
}

TEST_F(Fetch, FirstSourceDownSecondServesThenVerifiedAndLoaded) {
  storage.fallback([](const auto&) { return Reply{503, "down"}; });
  // Served in pieces, so the job lasts several progress periods and its totals are reported.
  releases.on("GET", path_of(library.sources[1], releases), bytes_reply(test::varnel_bytes(), 64 * 1024));

  EXPECT_EQ(verify_library(library).error().kind, Error::Kind::Io);  // nothing there yet
  LibraryDownloads downloads;
  auto channel = std::make_shared<testing::RecordingChannel>();
  ASSERT_TRUE(run_library_download_job(downloads, library, channel));
  // One request shows that a failed source is given up at once and not tried again before moving
  // on to the next.
  EXPECT_EQ(storage.request_count(), 1u);
  EXPECT_TRUE(verify_library(library));
  // The job stops its reporter before it returns, so the last message is final and can be read
  // without waiting.
  auto last = channel->messages().back();
  EXPECT_EQ(last["totalBytes"], *library.size_bytes);

  auto loaded = LoadedLibrary::load(library);
  ASSERT_TRUE(loaded) << loaded.error().message;
  auto version = (*loaded)->function<const char*()>("tovel_varnel_version");
  ASSERT_TRUE(version);
  EXPECT_STREQ((*version)(), "0.1.0-standin");
  // The name is not exported, so the lookup has to fail with a LibLoader error instead of
  // returning a null address.
  auto missing = (*loaded)->symbol("tovel_varnel_teleport");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Error::Kind::LibLoader);
}

TEST_F(Fetch, WrongBytesAreNeverKeptNorLoaded) {
  std::string wrong = test::varnel_bytes();
  // Flips the lowest bit of one byte in the middle. The length stays the same, so a check of the
  // size alone would not notice the change.
  wrong[wrong.size() / 2] ^= 1;
  storage.fallback([&](const auto&) { return bytes_reply(wrong); });
  releases.fallback([&](const auto&) { return bytes_reply(wrong); });
  LibraryDownloads downloads;
  auto failed = run_library_download_job(downloads, library, nullptr);
  ASSERT_FALSE(failed);
  // Both sources served readable but wrong bytes, yet the job reports only the summary error,
  // because download_library drops the reason of each single source.
  EXPECT_EQ(core::dump_compact(to_error_record(failed.error())), R"({"kind":"AllSourceFailed"})");
  EXPECT_FALSE(fs::exists(library.path()));

  // Bytes that changed on disk: the check and the loader both refuse them.
  test::write(library.path(), wrong);
  auto broken = verify_library(library);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().display(), "The library file is broken");
  EXPECT_EQ(core::dump_compact(to_error_record(broken.error())), R"({"kind":"ChecksumMismatch"})");
  // The loader is called directly and does its own hashing, so it refuses the file even when no
  // one ran verify_library before.
  EXPECT_EQ(LoadedLibrary::load(library).error().kind, Error::Kind::ChecksumMismatch);
}

// Depends on load() mapping an in-memory copy. The file is removed first and the functions are
// looked up and called afterwards, so they can only come from that copy.
TEST_F(Fetch, LoadedCodeIsTheCheckedCopyNotTheFile) {
  test::write(library.path(), test::varnel_bytes());
  auto loaded = LoadedLibrary::load(library);
  ASSERT_TRUE(loaded);
  // Replacing or removing the file afterwards changes nothing that runs.
  fs::remove(library.path());
  auto create = (*loaded)->function<void*()>("tovel_varnel_create");
  auto destroy = (*loaded)->function<void(void*)>("tovel_varnel_destroy");
  ASSERT_TRUE(create && destroy);
  void* handle = (*create)();
  EXPECT_NE(handle, nullptr);
  (*destroy)(handle);
  // Two loads are two separate copies: the second has its own sessions.
  test::write(library.path(), test::varnel_bytes());
  auto second = LoadedLibrary::load(library);
  ASSERT_TRUE(second);
  // Both libraries must still be loaded at this point: different addresses for the same symbol
  // prove separate mappings only while the two exist together.
  EXPECT_NE((*second)->symbol("tovel_varnel_create").value(), (*loaded)->symbol("tovel_varnel_create").value());

  // Once a library is dropped, another one loaded next is that other one, even
  // where the loader kept the first mapped under its descriptor's name.
  loaded->reset();
  // Both owners are dropped before the next load, so their descriptor numbers may be free again.
  // The lookups below then show which library the loader really returned: one symbol must be
  // present and the other absent.
  second->reset();
  auto beat = beat_library(root.path(), endpoints);
  test::write(beat.path(), test::cadeno_bytes());
  auto other = LoadedLibrary::load(beat);
  ASSERT_TRUE(other);
  EXPECT_TRUE((*other)->symbol("parse_audio_file"));
  EXPECT_FALSE((*other)->symbol("tovel_varnel_create"));
}

// Runs each form of the file through both verify_library and the loader, which must agree. The
// FIFO would hang a blocking open, and the link to /dev/zero would never stop reading, so those
// cases end only because the reader opens without blocking and checks the type first. Links are
// judged by their target, which is why a link to the right bytes is accepted.
TEST_F(Fetch, HostileFormsOfTheLibraryFile) {
  const auto good = test::varnel_bytes();
  const auto file = library.path();
  struct Case {
    const char* name;
    std::function<void()> make;
    std::optional<Error::Kind> expected;  // none: accepted
  } cases[] = {
      {"missing", [] {}, Error::Kind::Io},
      {"empty", [&] { test::write(file, ""); }, Error::Kind::ChecksumMismatch},
      {"truncated", [&] { test::write(file, good.substr(0, good.size() / 2)); }, Error::Kind::ChecksumMismatch},
      {"fifo", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, Error::Kind::Io},
      {"folder", [&] { fs::create_directory(file); }, Error::Kind::Io},
      {"link to a device", [&] { fs::create_symlink("/dev/zero", file); }, Error::Kind::Io},
      {"dangling link", [&] { fs::create_symlink(root.path() / "nowhere", file); }, Error::Kind::Io},
      {"link to the right bytes",
       [&] {
         test::write(root.path() / "elsewhere.so", good);
         fs::create_symlink(root.path() / "elsewhere.so", file);
       },
       std::nullopt},
      {"read-only",
       [&] {
         test::write(file, good);
         fs::permissions(file, fs::perms::owner_read);
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty folder. Otherwise a leftover file, FIFO or link from the case
    // before would get in the way of the next one.
    fs::remove_all(library.folder);
    fs::create_directories(library.folder);
    c.make();
    auto verified = verify_library(library);
    auto loaded = LoadedLibrary::load(library);
    // A failed expectation here still lets the other cases run, while the assertions in the other
    // branch stop the test, because error() may only be read when there is an error.
    if (!c.expected) {
      EXPECT_TRUE(verified) << c.name;
      EXPECT_TRUE(loaded) << c.name;
    } else {
      ASSERT_FALSE(verified) << c.name;
      EXPECT_EQ(verified.error().kind, *c.expected) << c.name;
      ASSERT_FALSE(loaded) << c.name;
      EXPECT_EQ(loaded.error().kind, *c.expected) << c.name;
    }
  }
}

// The storage source answers 404 at once, so the job moves on to the slow releases source and is
// cancelled there.
TEST_F(Fetch, CancelMidDownloadAndTheSlotAfterwards) {
  releases.fallback([&](const auto&) { return bytes_reply(test::varnel_bytes(), 16 * 1024); });
  storage.fallback([](const auto&) { return Reply{404, ""}; });
  LibraryDownloads downloads;
  downloads.cancel();  // nothing running: nothing happens

  auto channel = std::make_shared<testing::RecordingChannel>();
  std::expected<void, Error> result;
  std::thread job([&] { result = run_library_download_job(downloads, library, channel); });
  // Waiting for a count above 0 makes sure that the body is already arriving, so the cancel hits a
  // running transfer and not the time before it.
  EXPECT_TRUE(testing::wait_until([&] {
    auto m = channel->messages();
    return !m.empty() && m.back()["completedBytes"].get<std::uint64_t>() > 0;
  }));
  downloads.cancel();
  // The join comes before the result is read, since the job thread writes it without a lock.
  job.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(core::dump_compact(to_error_record(result.error())),
            R"({"kind":"Aborted","message":"`Abortable` future has been aborted"})");
  EXPECT_FALSE(fs::exists(library.path()));
  auto sent = channel->messages().size();
  // 120 ms is more than two of this library's 50 ms progress periods, so a reporter that was still
  // running would have sent something by then.
  std::this_thread::sleep_for(120ms);
  EXPECT_EQ(channel->messages().size(), sent);  // the reporter stopped with the job
}

TEST_F(Fetch, OneDownloadAtATimeAndOneCancelForBoth) {
  releases.fallback([&](const auto&) { return bytes_reply(test::varnel_bytes(), 64 * 1024); });
  storage.fallback([](const auto&) { return Reply{404, ""}; });
  LibraryDownloads downloads;
  std::expected<void, Error> first, second;
  std::thread a([&] { first = run_library_download_job(downloads, library, nullptr); });
  // The second job starts only after the first one's request has arrived. By then the first has
  // marked itself as running, so the second has to wait for it.
  EXPECT_TRUE(testing::wait_until([&] { return releases.request_count() > 0; }));
  std::thread b([&] { second = run_library_download_job(downloads, library, nullptr); });
  a.join();
  b.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(releases.request_count(), 1u);  // the second waited and found the file right

  fs::remove(library.path());
  // Clears the counter, so the wait below sees the new request and not the one left from the first
  // half.
  releases.clear_requests();
  // Slow enough that the cancel always lands mid-body, even on a busy machine.
  releases.fallback([&](const auto&) { return bytes_reply(test::varnel_bytes(), 1024); });
  std::thread c([&] { first = run_library_download_job(downloads, library, nullptr); });
  EXPECT_TRUE(testing::wait_until([&] { return releases.request_count() > 0; }));
  // A job reports from the moment it shares the running download's abort handle.
  auto joined = std::make_shared<testing::RecordingChannel>();
  std::thread d([&] { second = run_library_download_job(downloads, library, joined); });
  EXPECT_TRUE(testing::wait_until([&] { return !joined->messages().empty(); }));
  downloads.cancel();
  c.join();
  d.join();
  // The two jobs end in different ways: the first is stopped inside its transfer, the second
  // inside its wait for the first. Both must report the same kind of error.
  EXPECT_EQ(first.error().kind, Error::Kind::Aborted);
  EXPECT_EQ(second.error().kind, Error::Kind::Aborted);
}

// Checks the two forms of an error side by side: the record as compact JSON and the text for
// display. A kind without details has no "message" key at all, and the native library's error
// carries an object with code and description in that place.
TEST(LibraryErrors, RecordsAndTexts) {
  struct Case {
    Error error;
    const char* record;
    const char* display;
  } cases[] = {
      {Error::io("No such file or directory"), R"({"kind":"Io","message":"No such file or directory"})",
       "No such file or directory"},
      {Error::all_sources_failed(), R"({"kind":"AllSourceFailed"})",
       "The library file could not be downloaded from all sources"},
      {Error::lib_loader("dlsym failed: x"), R"({"kind":"LibLoader","message":"dlsym failed: x"})", "dlsym failed: x"},
      {Error::varnel(-4, "invalid room code"),
       R"({"kind":"TovelVarnel","message":{"code":-4,"description":"invalid room code"}})",
       "Tovel Varnel returned an error (code -4): invalid room code"},
  };
  // Comparing the dumped string also fixes the order of the keys, so a record with the same
  // content in another order would fail.
  for (const auto& c : cases) {
    EXPECT_EQ(core::dump_compact(to_error_record(c.error)), c.record);
    EXPECT_EQ(c.error.display(), c.display);
  }
}

}  // namespace
}  // namespace tovel::multiplayer
