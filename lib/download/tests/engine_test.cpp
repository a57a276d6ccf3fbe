// The download engine against loopback fake servers, in a temporary folder.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "support.hpp"
#include "tovel/download/engine.hpp"
#include "tovel/testing/fake_service.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/testing/wait_until.hpp"

namespace tovel::download {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::content;
using test::sha1;
using testing::FakeService;
using testing::RecordedRequest;
using testing::Reply;

// Tests take this complete 200-style reply and then set a status, a cut, a trickle or a stall on
// their own copy, so each differs from a good answer in just the property it is about.
Reply ok(std::string body) {
  Reply r;
  r.body = std::move(body);
  r.content_type = "application/octet-stream";
  return r;
}

// GoogleTest builds a new fixture for each test, so folder, servers, request counts and state
// start fresh. The two servers listen on the same host at different ports and play the library and
// the asset source; serve() registers a body and returns the matching task, and run() passes the
// fixture's state and sources() to the engine, after which tests read the counters back from
// `state`.
class Engine : public ::testing::Test {
 protected:
  // The log outlives a single test, so it is emptied here; otherwise warnings() would also return
  // lines of the tests run before.
  void SetUp() override { test::download_log().clear(); }

  DownloadSources sources() const {
    core::Endpoints e;
    // One base ends in a slash and the other does not. The classification test expects addresses
    // below both to be recognised, so both spellings have to work.
    e.libraries = libraries.base_url() + "/";
    e.resources = resources.base_url();
    e.modrinth_cdn = "https://cdn.modrinth.com";
    return DownloadSources::from(e);
  }

  // A file served by `server` at `path`, with its task.
  DownloadTask serve(FakeService& server, const std::string& path, const std::string& body,
                     DownloadTaskType type = DownloadTaskType::Libraries) {
    // A later on() for the same path replaces this reply, which is how tests turn a good file into
    // a failing one while keeping the task's size and digest.
    server.on("GET", path, ok(body));
    // The leading slash is dropped because joining an absolute path with `/` would discard the
    // temporary folder: "/com/x.jar" has to become "com/x.jar" below dir.
    return DownloadTask{server.base_url() + path, dir.path() / path.substr(1), body.size(), Checksum::sha1(sha1(body)),
                        type};
  }

  std::expected<void, DownloadError> run(std::vector<DownloadTask> tasks, DownloadOptions config = {},
                                         std::stop_token stop = {}) {
    return download_files(std::move(tasks), std::move(config), state, stop, sources());
  }

  std::vector<std::string> warnings() const { return test::download_log().lines(); }

  testing::TempDir dir;
  FakeService libraries;
  FakeService resources;
  DownloadState state;
};

// Covers the three ways a present file is accepted: by digest, by a digest written in capitals,
// and by size alone. Nothing may be requested, and skipped files do not enter the task total
// either.
TEST_F(Engine, FilesAlreadyPresentAreNotFetched) {
  auto a = content(3000, 1), b = content(10, 2), c = content(70000, 3);
  std::vector<DownloadTask> tasks{
      serve(libraries, "/a.jar", a),
      serve(libraries, "/b.jar", b),
      serve(resources, "/c", c, DownloadTaskType::Assets),
  };
  // Digests compare without regard to case; a task without one trusts a present file.
  for (auto& ch : tasks[1].checksum.hex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The size of 70000 stays on the task, so the present file still has to match that.
  tasks[2].checksum = Checksum::none();
  test::write(tasks[0].file, a);
  test::write(tasks[1].file, b);
  test::write(tasks[2].file, c);

  ASSERT_TRUE(run(tasks));
  EXPECT_EQ(libraries.request_count() + resources.request_count(), 0u);
  EXPECT_EQ(state.total_tasks(), 0u);
  // The phase moves on to the download even when verification leaves nothing to fetch.
  EXPECT_EQ(state.phase(), DownloadPhase::DownloadFiles);
}

// verify_existing_files returns the tasks that still need a download, in their given order. What
// it leaves out is a file whose digest matches, or one with neither size nor digest to compare,
// such as "unsized", which passes by merely existing.
TEST_F(Engine, VerificationKeepsWhatItCannotTrust) {
  auto body = content(5000, 7);
  auto at = [&](const char* name) { return dir.path() / name; };
  test::write(at("good"), body);
  // Same length as the good body, so only the digest can tell them apart.
  test::write(at("damaged"), content(5000, 8));
  test::write(at("short"), body.substr(0, 100));
  test::write(at("unsized"), body.substr(0, 100));
  fs::create_directories(at("folder"));              // opens, but cannot be read as a file
  // Opening a FIFO for reading normally blocks until a writer appears, so a verifier that opened
  // it like a plain file would hang here instead of returning u7.
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);  // nobody writes to it

  std::vector<DownloadTask> tasks{
      {"u1", at("good"), std::nullopt, Checksum::sha256(test::hex_digest(Checksum::Algorithm::Sha256, body)),
       DownloadTaskType::Unknown},
      {"u2", at("damaged"), std::nullopt, Checksum::sha1(sha1(body)), DownloadTaskType::Unknown},
      {"u3", at("short"), body.size(), Checksum::none(), DownloadTaskType::Unknown},
      {"u4", at("unsized"), std::nullopt, Checksum::none(), DownloadTaskType::Unknown},
      {"u5", at("folder"), std::nullopt, Checksum::sha1(sha1(body)), DownloadTaskType::Unknown},
      {"u6", at("missing"), std::nullopt, Checksum::none(), DownloadTaskType::Unknown},
      {"u7", at("fifo"), std::nullopt, Checksum::sha1(sha1(body)), DownloadTaskType::Unknown},
  };
  // Starts at 10 rather than 0 to show that the count is added to and not reset: 10 plus three
  // files gives 13.
  std::atomic<std::uint64_t> completed{10};
  auto kept = verify_existing_files(tasks, completed);
  std::vector<std::string> urls;
  for (const auto& t : kept) urls.push_back(t.url);
  EXPECT_EQ(urls, (std::vector<std::string>{"u2", "u3", "u5", "u6", "u7"}));
  EXPECT_EQ(completed, 13u);  // counts on: good, damaged and unsized were read
}

// The player's `max_connections` is the number of transfers in flight: the
// fake counts the requests it is answering at once, and its first requests
// wait for each other, so a batch that keeps fewer going than it may shows up
// as well as one that keeps more.
TEST_F(Engine, KeepsAsManyTransfersInFlightAsTheSettingSays) {
  // One row per setting: 0 behaves like 1, and a limit beyond the batch is bounded by its 24
  // files, which is why UINT64_MAX expects 24.
  struct Case {
    std::uint64_t max_connections;
    int in_flight;
  };
  const Case cases[] = {{1, 1}, {0, 1}, {3, 3}, {20, 20}, {UINT64_MAX, 24}};
  const Checksum::Algorithm algorithms[] = {Checksum::Algorithm::Sha1, Checksum::Algorithm::Sha256,
                                            Checksum::Algorithm::Sha512, Checksum::Algorithm::None};
  std::map<std::string, std::string> bodies;
  for (unsigned i = 0; i < 24; ++i) {
    // File 3 is empty, so a body of no bytes goes through the whole path too. The others grow from
    // 1000 bytes to 1000 + 23 * 7919 = 183137, spread over five folders.
    bodies["/objects/" + std::to_string(i % 5) + "/f" + std::to_string(i)] = content(i == 3 ? 0 : 1000 + i * 7919, i);
  }
  std::mutex mutex;
  std::condition_variable changed;
  int in_flight = 0, most = 0, started = 0, wave = 0;
  bool released = false;
  // Runs once per request, with its counters under the mutex. With wave = 3, the first two
  // requests sleep, which releases the mutex, and the third brings in_flight to 3, sets released
  // and wakes them. If the engine keeps only two going, the wait ends after 5 s, most stays at 2
  // and the comparison below fails instead of the test hanging.
  resources.fallback([&](const RecordedRequest& req) {
    std::unique_lock lock(mutex);
    most = std::max(most, ++in_flight);
    if (in_flight >= wave) released = true;
    changed.notify_all();
    // Only the first `wave` requests wait. Later ones must not, since the tail of the batch may
    // have too few transfers left to fill a wave again.
    if (++started <= wave) changed.wait_for(lock, 5s, [&] { return released; });
    // Counted down before the reply leaves, so a transfer the engine starts after receiving it is
    // never counted together with this one.
    --in_flight;
    return ok(bodies.at(req.path));
  });

  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_connections);
    // A folder per case: files from the case before would pass verification and never be
    // requested.
    const auto root = dir.path() / std::to_string(c.max_connections);
    std::vector<DownloadTask> tasks;
    unsigned i = 0;
    for (const auto& [path, body] : bodies) {
      // Cycles through the algorithms in the map's path order, so each of the four, None included,
      // covers six of the 24 files.
      auto algorithm = algorithms[i++ % 4];
      Checksum checksum = algorithm == Checksum::Algorithm::None
                              ? Checksum::none()
                              : Checksum{algorithm, test::hex_digest(algorithm, body)};
      tasks.push_back(
          {resources.base_url() + path, root / path.substr(1), body.size(), checksum, DownloadTaskType::Assets});
    }
    // An existing file that fails verification must be fetched and replaced. Index 5 is
    // "/objects/1/f1" in path order, 8919 bytes long against the 5 written here, so the request
    // count stays at 24.
    test::write(tasks[5].file, "stale");
    {
      // The handler uses these variables from the server's side, hence the lock. in_flight needs
      // no reset because each handler call takes back its own increment.
      std::lock_guard lock(mutex);
      most = started = 0;
      wave = c.in_flight;
      released = false;
    }
    resources.clear_requests();
    DownloadOptions config;
    config.max_connections = c.max_connections;

    ASSERT_TRUE(run(tasks, config));
    for (const auto& t : tasks) {
      EXPECT_EQ(test::read(t.file), bodies.at(t.url.substr(resources.base_url().size()))) << t.file;
    }
    EXPECT_EQ(resources.request_count(), 24u);
    EXPECT_EQ(most, c.in_flight);
    EXPECT_EQ(state.completed_tasks(), 24u);
    EXPECT_EQ(state.total_tasks(), 24u);
    EXPECT_EQ(state.completed_bytes(), state.total_bytes());
    EXPECT_TRUE(test::leftovers(root).empty());
  }
  EXPECT_TRUE(warnings().empty());
}

// Enough SHA-1 files for the lane hasher: a first answer damaged at its first,
// a middle or its last byte is caught when the file is read back, and retried.
TEST_F(Engine, DamagedBodiesInABatchAreCaughtAfterWritingAndRetried) {
  std::map<std::string, std::string> bodies;
  // Filled for i = 2, 7, 12, 17, 22 and 27. For these (i / 5) % 3 runs 0, 1, 2, 0, 1, 2, so the
  // first, middle and last byte are each damaged in two files.
  std::map<std::string, std::size_t> damaged;  // path: offset of the flipped byte
  std::map<std::string, int> served;
  std::mutex mutex;
  std::vector<DownloadTask> tasks;
  // Lengths just below, at and above SHA-1's 64-byte block, then larger ones. Adding i keeps the
  // repeats from having equal lengths: i = 0 gives 1 byte and i = 7 gives 8.
  const std::size_t sizes[] = {1, 63, 64, 65, 4000, 70000, 300000};
  for (unsigned i = 0; i < 30; ++i) {
    const std::string path = "/objects/" + std::to_string(i % 4) + "/h" + std::to_string(i);
    const std::string body = content(sizes[i % std::size(sizes)] + i, 40 + i);
    bodies[path] = body;
    if (i % 5 == 2) damaged[path] = (i / 5) % 3 == 0 ? 0 : (i / 5) % 3 == 1 ? body.size() / 2 : body.size() - 1;
    tasks.push_back({resources.base_url() + path, dir.path() / path.substr(1), body.size(), Checksum::sha1(sha1(body)),
                     DownloadTaskType::Assets});
  }
  resources.fallback([&](const RecordedRequest& req) {
    std::string body = bodies.at(req.path);
    std::lock_guard lock(mutex);
    // Flipping one bit keeps the length right, so only the digest can reveal the damage. The
    // counter rises on each request, so the second one for the same path gets the good body.
    if (served[req.path]++ == 0 && damaged.contains(req.path)) body[damaged[req.path]] ^= 0x20;
    return ok(body);
  });

  ASSERT_TRUE(run(tasks));
  for (const auto& t : tasks) {
    EXPECT_TRUE(test::read(t.file) == bodies.at(t.url.substr(resources.base_url().size()))) << t.file;
  }
  std::vector<std::string> expected;
  for (const auto& [path, offset] : damaged) {
    expected.push_back("WARN Downloaded failed: " + resources.base_url() + path + ", retried: 1");
  }
  auto lines = warnings();
  // Warnings come in whatever order the transfers fail, while expected follows the map's path
  // order. Sorting gives the same order even where one path begins another: the comma after
  // "/objects/2/h2" sorts before the digit that follows in "/objects/2/h22".
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, expected);
  // 30 files and 6 retries make 36 requests; a damaged file costs one more attempt and no other
  // file is fetched twice.
  EXPECT_EQ(resources.request_count(), tasks.size() + damaged.size());
  EXPECT_EQ(state.completed_bytes(), state.total_bytes());
  EXPECT_TRUE(test::leftovers(dir.path()).empty());
}

// Each mirror gets one attempt, in the order given, and the own address gets those that remain.
// Here mirror A answers 500, mirror B breaks off, the own address answers 503 and then delivers,
// so the fourth attempt succeeds after three warnings.
TEST_F(Engine, LibraryMirrorsAreTriedBeforeTheOwnAddress) {
  FakeService mirror_a, mirror_b;
  auto body = content(40000, 11);
  auto task = serve(libraries, "/com/example/lib.jar", body);
  int vendor_calls = 0;
  libraries.on("GET", "/com/example/lib.jar", [&](const RecordedRequest&) {
    Reply r = ok(body);
    if (++vendor_calls == 1) r.status = 503;
    return r;
  });
  mirror_a.fallback([](const RecordedRequest&) { return Reply{.status = 500, .body = "down"}; });
  mirror_b.fallback([&](const RecordedRequest&) {
    Reply r = ok(body);
    r.cut_after = 1000;  // breaks off mid-body
    return r;
  });
  DownloadOptions config;
  // A mirror's address takes the place of the library base and the rest of the path is kept, so
  // "/com/example/lib.jar" is asked for as "/maven/com/example/lib.jar".
  config.library_mirrors = {mirror_a.base_url() + "/maven", mirror_b.base_url() + "/maven"};

  ASSERT_TRUE(run({task}, config));
  EXPECT_EQ(test::read(task.file), body);
  ASSERT_EQ(mirror_a.request_count(), 1u);
  ASSERT_EQ(mirror_b.request_count(), 1u);
  EXPECT_EQ(mirror_a.requests()[0].path, "/maven/com/example/lib.jar");
  EXPECT_EQ(mirror_b.requests()[0].path, "/maven/com/example/lib.jar");
  EXPECT_EQ(vendor_calls, 2);
  EXPECT_EQ(warnings(), (std::vector<std::string>{
                            "WARN Downloaded failed: " + mirror_a.base_url() + "/maven/com/example/lib.jar, retried: 1",
                            "WARN Downloaded failed: " + mirror_b.base_url() + "/maven/com/example/lib.jar, retried: 2",
                            "WARN Downloaded failed: " + task.url + ", retried: 3",
                        }));
  // Equal to one body: the bytes received from mirror B before it broke off do not stay in the
  // count.
  EXPECT_EQ(state.completed_bytes(), body.size());
}

// The body always breaks off at half its length. Without mirrors all five attempts go to the own
// address, each logs a warning, and the old file survives because a download only replaces it once
// it is complete and proven.
TEST_F(Engine, AFileFailingEveryAttemptFailsTheBatchAndKeepsTheOldFile) {
  auto body = content(64 * 1024, 5);
  auto task = serve(libraries, "/broken.jar", body);
  Reply cut = ok(body);
  cut.cut_after = 32 * 1024;
  libraries.on("GET", "/broken.jar", cut);
  test::write(task.file, "old contents");

  auto result = run({task});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, DownloadError::Kind::Network);
  auto lines = warnings();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines.back(), "WARN Downloaded failed: " + task.url + ", retried: 5");
  EXPECT_EQ(libraries.request_count(), 5u);
  EXPECT_EQ(test::read(task.file), "old contents");
  EXPECT_TRUE(test::leftovers(dir.path()).empty());
  EXPECT_EQ(state.completed_bytes(), 0u);  // the failed attempts' bytes were taken back
}

// Bodies are written by other threads than the one receiving them: a file that
// cannot be written still fails its attempts with the write's own error and
// leaves no partial copy.
TEST_F(Engine, AFileThatCannotBeWrittenFailsWithTheWritersError) {
  // Past the limit a write fails with EFBIG (once SIGXFSZ no longer ends the process).
  constexpr rlim_t kLimit = 256 * 1024;
  // Four times the limit, 1 MiB, so this file must fail, while the 9000-byte ones stay well below
  // the limit and can succeed beside it.
  auto big = serve(libraries, "/big.jar", content(4 * kLimit, 7));
  std::vector<DownloadTask> tasks{big};
  for (unsigned i = 0; i < 8; ++i) tasks.push_back(serve(libraries, "/small" + std::to_string(i), content(9000, i)));

  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = before;
  // Only the soft limit is lowered. An unprivileged process may raise that again up to the hard
  // limit, which it could not do after lowering the hard one.
  limited.rlim_cur = kLimit;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto result = run(tasks);
  ::setrlimit(RLIMIT_FSIZE, &before);
  // The limit and the signal handler belong to the whole process, so both are put back before the
  // first assertion on the result, which could leave the test early.
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, DownloadError::Kind::Io) << result.error().display();
  const auto requests = libraries.requests();
  // A write error is retried like a network error, so the big file uses up all five attempts.
  EXPECT_EQ(std::ranges::count(requests, std::string("/big.jar"), &RecordedRequest::path), 5);
  EXPECT_FALSE(fs::exists(big.file));
  // The batch ends with the failure; what finished before it is whole and counted, nothing else.
  std::uint64_t in_place = 0;
  // Starts at 1 to leave out the big file. How many small files finish before the batch fails
  // depends on timing, so their sizes are summed from the disk rather than assumed.
  for (std::size_t i = 1; i < tasks.size(); ++i) {
    if (fs::exists(tasks[i].file)) in_place += test::read(tasks[i].file).size();
  }
  EXPECT_TRUE(test::leftovers(dir.path()).empty());
  EXPECT_EQ(state.completed_bytes(), in_place);  // the failed attempts' bytes were taken back
}

TEST_F(Engine, DigestMismatchIsRetriedThenReportedWithTheAddress) {
  auto task = serve(libraries, "/x.jar", content(2000, 1));
  // The server sends a complete body of the expected 2000 bytes, so the attempts fail on the
  // digest alone, and the error must name the address.
  task.checksum = Checksum::sha1(sha1("something else"));
  auto result = run({task});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), DownloadError::checksum_mismatch(task.url));
  EXPECT_EQ(libraries.request_count(), 5u);
  EXPECT_FALSE(fs::exists(task.file));
  EXPECT_TRUE(test::leftovers(dir.path()).empty());
}

TEST_F(Engine, ErrorStatusesFailTheAttempt) {
  auto task = serve(libraries, "/gone.jar", "x");
  // The error's own body must not end up at the destination, and the status has to appear in the
  // message.
  libraries.on("GET", "/gone.jar", Reply{.status = 404, .body = "not here"});
  auto result = run({task});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, DownloadError::Kind::Network);
  EXPECT_NE(result.error().message.find("404"), std::string::npos) << result.error().message;
  EXPECT_FALSE(fs::exists(task.file));
}

TEST_F(Engine, UnknownTasksAreClassifiedByHost) {
  const auto s = sources();
  struct Case {
    std::string url;
    // Holds either the type or the kind of error, so one table covers addresses that classify and
    // the one that does not parse.
    std::expected<DownloadTaskType, DownloadError::Kind> expected;
  };
  // Host and port decide: capitals in the host and an explicit :443 for https make no difference,
  // but another port does. An address that parses and matches no source is Unknown, not an error.
  const Case cases[] = {
      {resources.base_url() + "/ab/abcdef", DownloadTaskType::Assets},
      {libraries.base_url() + "/com/x.jar", DownloadTaskType::Libraries},
      {"https://cdn.modrinth.com/data/x.jar", DownloadTaskType::ModrinthMod},
      {"https://CDN.modrinth.com:443/data/x.jar", DownloadTaskType::ModrinthMod},
      {"http://127.0.0.1:1/x", DownloadTaskType::Unknown},  // same host, another port
      {"mailto:someone@example.com", DownloadTaskType::Unknown},
      {"not an address", std::unexpected(DownloadError::Kind::UrlParse)},
  };
  for (const auto& c : cases) {
    auto type = classify_task({c.url, "f", std::nullopt, Checksum::none(), DownloadTaskType::Unknown}, s);
    if (c.expected) {
      ASSERT_TRUE(type) << c.url;
      EXPECT_EQ(*type, *c.expected) << c.url;
    } else {
      ASSERT_FALSE(type) << c.url;
      EXPECT_EQ(type.error().kind, c.expected.error()) << c.url;
    }
  }
  // A known type is left as it is.
  auto kept = classify_task({"not an address", "f", std::nullopt, Checksum::none(), DownloadTaskType::Libraries}, s);
  // The same address failed to parse above as an Unknown task, so this passes only if a known type
  // is returned without an error from the address.
  EXPECT_EQ(kept, DownloadTaskType::Libraries);

  // Classified as an asset, an Unknown task goes to the asset mirror.
  FakeService mirror;
  auto body = content(100, 4);
  mirror.on("GET", "/assets/ab/abcdef", ok(body));
  auto task = serve(resources, "/ab/abcdef", body, DownloadTaskType::Unknown);
  DownloadOptions config;
  config.asset_mirrors = {mirror.base_url() + "/assets"};
  ASSERT_TRUE(run({task}, config));
  EXPECT_EQ(mirror.request_count(), 1u);
  EXPECT_EQ(resources.request_count(), 0u);
}

// The good task comes first, yet its server sees no request: the whole batch is classified before
// any transfer starts.
TEST_F(Engine, AnUnparsableUnknownAddressFailsBeforeAnyRequest) {
  auto good = serve(libraries, "/a.jar", "a");
  DownloadTask bad{"not an address", dir.path() / "bad", std::nullopt, Checksum::none(), DownloadTaskType::Unknown};
  auto result = run({good, bad});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, DownloadError::Kind::UrlParse);
  EXPECT_EQ(libraries.request_count(), 0u);
}

// Three bodies of 192 KiB make 576 KiB, which takes 2.25 s at the cap of 256 KiB/s. The bounds
// below accept anything between 1.5 s and 7.5 s.
TEST_F(Engine, TheSpeedCapHoldsTheAverageRateNearIt) {
  constexpr std::uint64_t cap = 256 * 1024;
  std::vector<DownloadTask> tasks;
  std::uint64_t total = 0;
  for (unsigned i = 0; i < 3; ++i) {
    auto body = content(192 * 1024, 20 + i);
    total += body.size();
    tasks.push_back(serve(libraries, "/capped" + std::to_string(i), body));
  }
  DownloadOptions config;
  config.max_download_speed = cap;
  auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(run(tasks, config));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  double rate = static_cast<double>(total) / seconds;
  // Loose on purpose: this is about staying near the cap, not about timing.
  EXPECT_LT(rate, 1.5 * cap) << seconds << " s";
  EXPECT_GT(rate, 0.3 * cap) << seconds << " s";
  // The measured speed is still readable after the batch has ended, and is held to a wider bound
  // than the average.
  EXPECT_GT(state.speed(), 0u);
  EXPECT_LT(state.speed(), 2 * cap);
}

TEST_F(Engine, CancellingInTheMiddleOfABodyLeavesNoPartialFile) {
  auto body = content(400 * 1024, 9);
  auto task = serve(libraries, "/slow.jar", body);
  Reply slow = ok(body);
  // 400 KiB in pieces of 4 KiB with 20 ms between them takes about 2 s, which leaves ample time to
  // cancel mid-body.
  slow.trickle_bytes = 4096;
  slow.trickle_pause = 20ms;
  libraries.on("GET", "/slow.jar", slow);
  auto fast = serve(libraries, "/fast.jar", content(1000, 2));

  std::stop_source stop;
  std::expected<void, DownloadError> result;
  // The batch blocks its caller, so it runs on a thread of its own; result is read only after
  // join(), which makes its write visible here.
  std::thread job([&] { result = run({fast, task}, {}, stop.get_token()); });
  // The fast file has only 1000 bytes, so reaching 20000 proves that part of the slow body has
  // arrived.
  EXPECT_TRUE(testing::wait_until([&] { return state.completed_bytes() >= 20000; }));
  stop.request_stop();
  job.join();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, DownloadError::Kind::Aborted);
  EXPECT_FALSE(fs::exists(task.file));
  EXPECT_TRUE(fs::exists(fast.file));  // finished before the cancel: kept
  EXPECT_TRUE(test::leftovers(dir.path()).empty());
}

// The temporary file is created while the request is on its way, not by the
// writers once bytes arrive; an attempt that ends before its first byte
// still removes it, and one that succeeds writes into it.
TEST_F(Engine, TheTemporaryFileIsCreatedBeforeTheAnswerAndGoesWithAFailedAttempt) {
  struct Case {
    int status;
    bool kept;
  };
  for (const auto& c : {Case{404, false}, Case{200, true}}) {
    SCOPED_TRACE(c.status);
    const auto body = content(5000, 4);
    auto task = serve(libraries, "/held" + std::to_string(c.status) + ".jar", body);
    Reply held = ok(body);
    held.status = c.status;
    // The server holds back its answer for 300 ms, the window in which the temporary file must
    // already show up.
    held.stall = 300ms;
    libraries.on("GET", "/held" + std::to_string(c.status) + ".jar", held);

    std::expected<void, DownloadError> result;
    std::thread job([&] { result = download_file(task, state); });
    // Not an ASSERT: leaving the test here would destroy a thread that was not joined, which ends
    // the process.
    EXPECT_TRUE(testing::wait_until([&] { return !test::leftovers(dir.path()).empty(); }));
    EXPECT_EQ(state.completed_bytes(), 0u);  // created while the server still held the answer
    job.join();

    EXPECT_EQ(result.has_value(), c.kept);
    EXPECT_EQ(fs::exists(task.file), c.kept);
    if (c.kept) {
      EXPECT_EQ(test::read(task.file), body);
    }
    EXPECT_TRUE(test::leftovers(dir.path()).empty());
  }
}

// The task carries neither size nor digest, so the total can only be learned from the answer. A
// single file counts as a batch of one in the state.
TEST_F(Engine, SingleFileTakesItsTotalFromTheResponse) {
  auto body = content(12345, 3);
  auto task = serve(libraries, "/one.bin", body, DownloadTaskType::VersionInfo);
  task.size_bytes.reset();
  task.checksum = Checksum::none();
  ASSERT_TRUE(download_file(task, state));
  EXPECT_EQ(test::read(task.file), body);
  EXPECT_EQ(state.total_tasks(), 1u);
  EXPECT_EQ(state.completed_tasks(), 1u);
  EXPECT_EQ(state.total_bytes(), body.size());
  EXPECT_EQ(state.completed_bytes(), body.size());
}

// Unlike a batch, download_file makes one attempt and logs no retry warning; the caller gets the
// error straight away and the old file stays.
TEST_F(Engine, SingleFileKeepsTheOldFileWhenTheRequestFails) {
  auto task = serve(libraries, "/one.bin", "new");
  libraries.on("GET", "/one.bin", Reply{.status = 500, .body = "oops"});
  test::write(task.file, "old");
  auto result = download_file(task, state);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, DownloadError::Kind::Network);
  EXPECT_EQ(test::read(task.file), "old");
  EXPECT_EQ(libraries.request_count(), 1u);  // one attempt only
  EXPECT_TRUE(warnings().empty());
  EXPECT_TRUE(test::leftovers(dir.path()).empty());
}

}  // namespace
}  // namespace tovel::download
