/*
 * Checks how mod files are matched with projects on Modrinth and CurseForge: the listing of a
 * folder, the cache files it leaves, and the command that asks whether a project is installed. The
 * fixture fills a mods folder, has fake repositories serve a catalogue keyed by those files' own
 * digests and fingerprints, and supplies a clock set by hand. A test lists the folder, then moves
 * the clock, edits the caches or takes the repositories away, and judges the next answer by its
 * records, the JSON on disk and the requests sent. Order matters, because what one listing stores
 * decides what the next one asks.
 */
#include "tovel/content/mod_identity.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "jar_builder.hpp"
#include "tovel/content/plugin.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/testing/fake_mod_catalogue.hpp"
#include "tovel/testing/log_recorder.hpp"
#include "tovel/testing/plugin_harness.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::content {
namespace {

namespace fs = std::filesystem;
using core::Json;

const fs::path kJars = fs::path(TOVEL_TEST_DATA) / "mods/jars";

// Time in these tests is whatever g_now holds, in seconds. The sources get test_now as their
// clock, so an entry's age is set exactly and no test has to wait.
constexpr std::uint64_t kStart = 1700000000;
std::atomic<std::uint64_t> g_now{kStart};
std::uint64_t test_now() { return g_now; }

// Modrinth is asked by SHA-512 digest and CurseForge by fingerprint, so expected requests and
// catalogue entries need both. A file that cannot be read makes value() throw, which fails the
// test.
std::string sha512_of(const fs::path& p) { return hash_mod_file(p).value(); }
std::uint32_t fingerprint_of(const fs::path& p) { return curseforge_fingerprint(core::read_file(p).value()); }

// The mods folder of one instance, and what the fake repositories know of it:
//   a.jar      on both repositories
//   b.jar      on Modrinth only
//   c.jar      on CurseForge only
//   d.litemod  on neither
//   broken.jar unreadable metadata (loader unknown), on Modrinth for Forge and NeoForge
struct Identity : ::testing::Test {
  // The folder is declared first because the two paths below are built from it, and it is removed
  // last.
  tovel::testing::TempDir dir;
  fs::path mods = dir.path() / "mods";
  fs::path cache = dir.path() / "cache/mods";
  // Declared before the sources, whose initialiser takes the base URLs from it. It is held by
  // pointer so that a test can shut the repositories down and start new ones.
  std::unique_ptr<tovel::testing::FakeModRepositories> fakes = std::make_unique<tovel::testing::FakeModRepositories>();
  // Each repository has a mirror address and its own address. As long as the mirror answers, the
  // tests expect no request at the other one.
  RemoteSources sources{
      {fakes->mirror.base_url() + "/modrinth", fakes->mirror.base_url() + "/translate", fakes->modrinth.base_url()},
      {fakes->mirror.base_url() + "/curseforge", fakes->mirror.base_url() + "/translate", fakes->official.base_url(),
       fakes->api_key},
      test_now};

  Identity() {
    // The clock is a global shared by the tests, so a time left by an earlier one is put back
    // here.
    g_now = kStart;
    fs::create_directories(mods);
    fs::copy_file(kJars / "xmcl/fabric-sample.jar", mods / "a.jar");
    fs::copy_file(kJars / "xmcl/sample-mod.jar", mods / "b.jar");
    fs::copy_file(kJars / "xmcl/tweak-class.jar", mods / "c.jar");
    fs::copy_file(kJars / "xmcl/sample-mod.litemod", mods / "d.litemod");
    // The lone brace is not valid JSON, so this jar tells nothing about itself and what is shown
    // for it must come from Modrinth.
    testing::write_zip(mods / "broken.jar", {{"fabric.mod.json", "{"}});
    serve(*fakes);
  }

  // The keys are worked out from the files in the mods folder, so those must be in place before
  // this runs. The repositories are a parameter because a test that replaces them has to fill the
  // new ones in the same way.
  void serve(tovel::testing::FakeModRepositories& f) {
    tovel::testing::serve_mod_catalogue(f,
                                        {
                                            {sha512_of(mods / "a.jar"),
                                             "P-A",
                                             "V-A",
                                             "AppleSkin",
                                             "https://cdn.modrinth.com/a.png",
                                             "2.5.1-mr",
                                             {"fabric"},
                                             {"squeek"}},
                                            {sha512_of(mods / "b.jar"),
                                             "P-B",
                                             "V-B",
                                             "Sound Filters",
                                             "https://cdn.modrinth.com/b.png",
                                             "0.8",
                                             {"forge"},
                                             {"dev-b", "dev-c"}},
                                            {sha512_of(mods / "broken.jar"),
                                             "P-X",
                                             "V-X",
                                             "Broken Mod",
                                             "https://cdn.modrinth.com/x.png",
                                             "1",
                                             {"forge", "neoforge"},
                                             {}},
                                        },
                                        {
                                            {fingerprint_of(mods / "a.jar"),
                                             101,
                                             5001,
                                             "AppleSkin",
                                             "https://media.forgecdn.net/a.png",
                                             "appleskin-2.5.1.jar",
                                             {"squeek502"}},
                                            {fingerprint_of(mods / "c.jar"),
                                             103,
                                             5003,
                                             "BetterFps",
                                             "https://media.forgecdn.net/c.png",
                                             "BetterFps 1.4",
                                             {"Guichaguri"}},
                                        });
  }

  // Runs the full listing, lookups and cache writes included, and keys the records by file name.
  // Two records of one file would leave only the later one; the fixture's files yield one each.
  std::map<std::string, ResolvedMod> listing() {
    std::map<std::string, ResolvedMod> by_file;
    for (auto& m : parse_mod_dir(mods, cache, sources)) by_file[fs::path(m.path).filename().string()] = m;
    return by_file;
  }

  Json file_json(std::string_view name) {
    // A cache file that cannot be read gives a null value, which then fails the comparison it is
    // used in.
    auto text = core::read_file(cache / name);
    return text ? Json::parse(*text) : Json();
  }

  // Counts what arrived at the mirror and at both direct addresses, so a zero means nothing was
  // asked anywhere.
  std::size_t requests() {
    return fakes->mirror.request_count() + fakes->modrinth.request_count() + fakes->official.request_count();
  }
  void clear_requests() {
    fakes->mirror.clear_requests();
    fakes->modrinth.clear_requests();
    fakes->official.clear_requests();
  }
};

// Follows one folder through four moments: the first listing, an hour later, one second short of a
// day, and a full day. The cache entry of a.jar keeps its first time stamp throughout, because a
// fresh entry is not asked for again.
TEST_F(Identity, ListingShowsRepositoryDataAndAsksAgainOnlyForWhatIsNotIdentified) {
  auto first = listing();
  ASSERT_EQ(first.size(), 5u);

  // Both repositories know a.jar; the first answer is the one shown.
  const ResolvedMod& a = first["a.jar"];
  ASSERT_TRUE(a.source);
  // Either repository may answer first, so the test accepts both but demands that the id belongs
  // to the platform named.
  EXPECT_EQ(a.source_id, *a.source == ModPlatform::Modrinth ? "P-A" : "101");
  EXPECT_EQ(a.name, "AppleSkin");

  const ResolvedMod& b = first["b.jar"];
  EXPECT_EQ(b.name, "Sound Filters");
  EXPECT_EQ(b.description, "Sound Filters for the game");
  EXPECT_EQ(b.icon, "https://cdn.modrinth.com/b.png");
  EXPECT_EQ(b.version, "0.8");
  EXPECT_EQ(b.source, ModPlatform::Modrinth);
  EXPECT_EQ(b.source_id, "P-B");
  EXPECT_EQ(b.version_id, "V-B");
  ASSERT_EQ(b.authors.size(), 2u);
  EXPECT_EQ(b.authors[1].name, "dev-c");

  const ResolvedMod& c = first["c.jar"];
  EXPECT_EQ(c.name, "BetterFps");
  EXPECT_EQ(c.icon, "https://media.forgecdn.net/c.png");
  EXPECT_EQ(c.version, "BetterFps 1.4");
  EXPECT_EQ(c.source, ModPlatform::CurseForge);
  EXPECT_EQ(c.source_id, "103");
  EXPECT_EQ(c.version_id, "5003");
  EXPECT_EQ(c.loader, ModLoaderKind::Forge);  // what the jar says; CurseForge names no loaders

  const ResolvedMod& d = first["d.litemod"];
  // With no repository knowing the file, the record rests on what the file itself says.
  EXPECT_FALSE(d.source);
  EXPECT_EQ(d.loader, ModLoaderKind::LiteLoader);

  EXPECT_EQ(first["broken.jar"].name, "Broken Mod");
  EXPECT_EQ(first["broken.jar"].loader, ModLoaderKind::Forge);

  const std::string ha = sha512_of(mods / "a.jar"), hb = sha512_of(mods / "b.jar"), hc = sha512_of(mods / "c.jar"),
                    hd = sha512_of(mods / "d.litemod"), hx = sha512_of(mods / "broken.jar");
  // Both ids of a.jar are stored although the record shows one. A null means that the repository
  // was asked and does not know the file.
  EXPECT_EQ(file_json("identity.json"), Json({{ha, {{"modrinth", "P-A"}, {"curseforge", "101"}}},
                                              {hb, {{"modrinth", "P-B"}, {"curseforge", nullptr}}},
                                              {hc, {{"modrinth", nullptr}, {"curseforge", "103"}}},
                                              {hd, {{"modrinth", nullptr}, {"curseforge", nullptr}}},
                                              {hx, {{"modrinth", "P-X"}, {"curseforge", nullptr}}}}));
  Json stored_b = file_json("modrinth.json")[hb];
  EXPECT_EQ(stored_b["ts"], kStart);
  EXPECT_EQ(stored_b["platform"], "modrinth");
  EXPECT_EQ(stored_b["download_url"], "https://cdn.modrinth.com/V-B.jar");
  // The two entries are those of a.jar and c.jar, the files CurseForge knows.
  EXPECT_EQ(file_json("curseforge.json").size(), 2u);

  // An hour later: a.jar is identified and fresh, so nothing is asked about it; every
  // other file is looked up on the repository that does not know it yet.
  g_now = kStart + 3600;
  clear_requests();
  auto second = listing();
  // With both entries in the cache there is no race any more, and Modrinth is the one shown.
  EXPECT_EQ(second["a.jar"].source, ModPlatform::Modrinth);
  for (const char* name : {"b.jar", "c.jar", "broken.jar"}) EXPECT_EQ(second[name].source_id, first[name].source_id);
  auto sent = fakes->mirror.requests();
  // One request goes to each repository with all its open files together. Their order is not
  // fixed, so the loop tells them apart by path.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(fakes->modrinth.request_count() + fakes->official.request_count(), 0u);
  for (const auto& r : sent) {
    Json body = Json::parse(r.body);
    if (r.path == "/modrinth/v2/version_files") {
      // Only c.jar and d.litemod lack a Modrinth id. The other three have one that is still fresh.
      EXPECT_EQ(body["hashes"].get<std::set<std::string>>(), (std::set<std::string>{hc, hd}));
    } else {
      EXPECT_EQ(r.path, "/curseforge/v1/fingerprints/432");
      // CurseForge knows a.jar and c.jar, which leaves the other three to be asked about.
      EXPECT_EQ(body["fingerprints"].get<std::set<std::uint32_t>>(),
                (std::set<std::uint32_t>{fingerprint_of(mods / "b.jar"), fingerprint_of(mods / "d.litemod"),
                                         fingerprint_of(mods / "broken.jar")}));
    }
  }

  // A folder of identified files only costs no request at all within the day.
  for (const char* name : {"b.jar", "c.jar", "d.litemod", "broken.jar"}) fs::remove(mods / name);
  // An age of 86399 seconds is the last one that counts as fresh.
  g_now = kStart + 86399;
  clear_requests();
  EXPECT_EQ(listing()["a.jar"].source_id, "P-A");
  EXPECT_EQ(requests(), 0u);

  // A day after the lookup the entry is stale and asked for again.
  g_now = kStart + 86400;
  EXPECT_EQ(listing()["a.jar"].source_id, "P-A");
  EXPECT_GT(requests(), 0u);
}

// Separates a failed lookup from an answer that a file is unknown: a failure must not write nulls
// over stored ids or drop stale entries. The stale data stays on disk but is not shown.
TEST_F(Identity, WithTheRepositoriesDownKnownIdentitiesSurvive) {
  listing();
  const Json identities = file_json("identity.json");
  const Json modrinth_entries = file_json("modrinth.json");
  ASSERT_EQ(identities.size(), 5u);

  // Destroying the repositories leaves the sources with addresses where nothing answers.
  fakes.reset();
  tovel::testing::LogRecorder log("content::mods::remote");
  // Two days make all stored entries stale, so the listing has to try the network and cannot
  // answer from the cache.
  g_now = kStart + 2 * 86400;
  auto offline = listing();
  ASSERT_EQ(offline.size(), 5u);
  // The five files are still listed from their own metadata, but a stale entry gives them no
  // source.
  for (const auto& [name, mod] : offline) EXPECT_FALSE(mod.source) << name;
  EXPECT_EQ(file_json("identity.json"), identities);
  EXPECT_EQ(file_json("modrinth.json"), modrinth_entries);
  bool logged = false;
  for (const auto& line : log.lines()) logged |= line.starts_with("WARN Failed to look up mods on Modrinth: ");
  EXPECT_TRUE(logged);

  // A check whose lookup fails keeps the identity that made the file match.
  auto check = check_mod_installed(mods, cache, ModPlatform::Modrinth, "P-B", sources);
  // The match comes from identity.json, which still ties the digest of b.jar to P-B. Only the
  // details from the repository are missing.
  EXPECT_TRUE(check.installed);
  ASSERT_EQ(check.mods.size(), 1u);
  EXPECT_FALSE(check.mods[0].source);
  EXPECT_EQ(file_json("identity.json"), identities);

  // Back up: the stale entries are refreshed.
  fakes = std::make_unique<tovel::testing::FakeModRepositories>();
  serve(*fakes);
  // The new repositories may have other addresses, so the sources are set again; they still held
  // those of the old ones.
  sources.modrinth = {fakes->mirror.base_url() + "/modrinth", "", fakes->modrinth.base_url()};
  sources.curseforge = {fakes->mirror.base_url() + "/curseforge", "", fakes->official.base_url(), fakes->api_key};
  EXPECT_EQ(listing()["b.jar"].source_id, "P-B");
  // The time stamp is that of the current clock, which shows that the entry was fetched anew and
  // not merely read from disk.
  EXPECT_EQ(file_json("modrinth.json")[sha512_of(mods / "b.jar")]["ts"], kStart + 2 * 86400);
}

// Plants a false fingerprint and removes another, then reads from the request which of them was
// worked out from the file.
TEST_F(Identity, FingerprintsAreKeptBesideTheDigestAndNotWorkedOutAgain) {
  listing();
  // CurseForge knows neither file, so the next listing is certain to ask it about both.
  const std::string hb = sha512_of(mods / "b.jar"), hd = sha512_of(mods / "d.litemod");
  Json local = file_json("local.json");
  ASSERT_EQ(local.size(), 5u);
  for (const auto& [digest, entry] : local.items()) {
    ASSERT_TRUE(entry.contains("fingerprint")) << digest;
    // A file has one record even when its metadata cannot be read, as with broken.jar.
    EXPECT_EQ(entry["mods"].size(), 1u) << digest;
  }
  EXPECT_EQ(local[hb]["fingerprint"], fingerprint_of(mods / "b.jar"));

  // The next listing asks CurseForge about b and d again, with the kept
  // fingerprints: one changed by hand shows no file was read for it. An entry
  // from before fingerprints were kept gets one; its records stay as they were.
  local[hb]["fingerprint"] = 12345;
  local[hd].erase("fingerprint");
  // Kept to show later that filling in a fingerprint leaves the records beside it unchanged.
  const Json d_mods = local[hd]["mods"];
  ASSERT_TRUE(core::write_file_atomic(cache / "local.json", local.dump()));
  clear_requests();
  listing();
  std::set<std::uint32_t> asked;
  for (const auto& r : fakes->mirror.requests()) {
    // The mirror also receives the Modrinth request, which carries digests and no fingerprints.
    if (r.path == "/curseforge/v1/fingerprints/432")
      asked = Json::parse(r.body)["fingerprints"].get<std::set<std::uint32_t>>();
  }
  EXPECT_TRUE(asked.contains(12345u));
  // The true value must be missing: had the file been read again, it would be here in place of
  // 12345.
  EXPECT_FALSE(asked.contains(fingerprint_of(mods / "b.jar")));
  EXPECT_TRUE(asked.contains(fingerprint_of(mods / "d.litemod")));
  local = file_json("local.json");
  EXPECT_EQ(local[hd]["fingerprint"], fingerprint_of(mods / "d.litemod"));
  EXPECT_EQ(local[hd]["mods"], d_mods);
  // The planted value also stays on disk. An entry found by its digest is taken as it stands,
  // without checking the fingerprint against the file.
  EXPECT_EQ(local[hb]["fingerprint"], 12345);
}

// Puts seven kinds of damage in the place of three cache files, 21 runs in all. The listing must
// neither hang nor fail, and must fetch the data again as if that file were empty.
TEST_F(Identity, HostileCacheFilesReadAsEmpty) {
  using Make = void (*)(const fs::path&);
  // The lambdas capture nothing, so they convert to the plain function pointers of this table.
  const std::pair<const char*, Make> forms[] = {
      {"not JSON", [](const fs::path& p) { std::ofstream(p) << "\x89PNG not json {"; }},
      {"wrong form", [](const fs::path& p) { std::ofstream(p) << R"({"x":{"ts":-1}})"; }},
      {"huge",
       [](const fs::path& p) {
         // The file gets a length of 2^33 bytes, 8 GiB, without that much being written. Reading
         // it whole before looking at its size would take as much memory.
         std::ofstream(p) << "{";
         fs::resize_file(p, std::uintmax_t{1} << 33);
       }},
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"link loop", [](const fs::path& p) { fs::create_symlink(p, p); }},
      {"folder", [](const fs::path& p) { fs::create_directories(p / "x"); }},
  };
  for (const char* file : {"modrinth.json", "curseforge.json", "identity.json"}) {
    for (const auto& [form, make] : forms) {
      SCOPED_TRACE(std::string(file) + ", " + form);
      // A clean folder for each run keeps entries from the run before from supplying the expected
      // ids. A link is removed itself, not what it points to.
      fs::remove_all(cache);
      fs::create_directories(cache);
      make(cache / file);
      auto shown = listing();
      // b.jar is known on Modrinth only and c.jar on CurseForge only, so together they show that
      // both lookups still work.
      EXPECT_EQ(shown["b.jar"].source_id, "P-B");
      EXPECT_EQ(shown["c.jar"].source_id, "103");
      fs::remove_all(cache);
    }
  }
}

// The last two cases have a clock behind the time stamp. Plain unsigned subtraction would wrap to
// a huge age there and call the entry stale; it must count as fresh.
TEST(IdentityCaches, FreshForADayAndFromTheFuture) {
  const std::pair<std::uint64_t, bool> cases[] = {
      {kStart, true}, {kStart + 86399, true}, {kStart + 86400, false}, {kStart - 5, true}, {0, true}};
  for (const auto& [now, fresh] : cases) EXPECT_EQ(is_fresh(TimedRemoteEntry{kStart, {}}, now), fresh) << now;
}

// Lays repository entries over a record that has values of its own, and checks which side wins for
// each field.
TEST(IdentityCaches, AttachingAnEntry) {
  ResolvedMod own;
  own.name = "Own";
  own.description = "own text";
  own.version = "1.0";
  own.icon = "data:image/png;base64,AAAA";
  own.authors = {{"me", std::nullopt}};
  own.loader = ModLoaderKind::Unknown;
  own.version_id = "old";

  struct Case {
    RemoteCacheEntry entry;
    ModLoaderKind loader_before;
    ModLoaderKind loader_after;
    std::string name;
    std::optional<std::string> description;
  };
  // This entry holds only a platform and a project id, so the record's own name and text have to
  // remain.
  RemoteCacheEntry bare{ModPlatform::CurseForge, "7"};
  RemoteCacheEntry forge{ModPlatform::Modrinth, "P", "V", "Named", "", "", {}, {}, "", {"forge", "neoforge"}};
  RemoteCacheEntry quilt = forge;
  quilt.loaders = {"fabric", "quilt"};
  RemoteCacheEntry fabric = forge;
  fabric.loaders = {"forge", "fabric"};
  fabric.description = "theirs";
  // An unknown loader is filled from the entry, but not simply with the first one listed: "fabric,
  // quilt" gives Quilt and "forge, fabric" gives Fabric. A loader the file already named, as in
  // the last case, is left alone.
  const Case cases[] = {
      {bare, ModLoaderKind::Unknown, ModLoaderKind::Unknown, "Own", "own text"},
      {forge, ModLoaderKind::Unknown, ModLoaderKind::Forge, "Named", "own text"},
      {quilt, ModLoaderKind::Unknown, ModLoaderKind::Quilt, "Named", "own text"},
      {fabric, ModLoaderKind::Unknown, ModLoaderKind::Fabric, "Named", "theirs"},
      {fabric, ModLoaderKind::LiteLoader, ModLoaderKind::LiteLoader, "Named", "theirs"},
  };
  for (const auto& c : cases) {
    // Each case starts from a new copy, so nothing attached before carries over.
    ResolvedMod mod = own;
    mod.loader = c.loader_before;
    attach_remote_entry(mod, c.entry);
    EXPECT_EQ(mod.loader, c.loader_after) << c.entry.project_id;
    EXPECT_EQ(mod.name, c.name);
    EXPECT_EQ(mod.description, c.description);
    // Empty texts never replace the mod's own; the identifiers always come from the entry.
    EXPECT_EQ(mod.version, "1.0");
    EXPECT_EQ(mod.icon, "data:image/png;base64,AAAA");
    EXPECT_EQ(mod.authors.size(), 1u);
    EXPECT_EQ(mod.source, c.entry.platform);
    EXPECT_EQ(mod.source_id, c.entry.project_id);
    // The bare entry names no version, yet it still replaces "old": an id from elsewhere must not
    // stand beside the new source.
    EXPECT_EQ(mod.version_id, c.entry.version_id);
  }
}

// Saving has to merge with what is on disk while other threads and processes do the same. If two
// writers read the same old file, the later one would drop the other's entry, and the counts below
// would fall short.
TEST(IdentityCaches, ConcurrentSavesKeepEachOthersEntries) {
  tovel::testing::TempDir dir;
  constexpr int kRuns = 8;
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back([&, i] {
      // Each thread has its own digest, so a lost entry shows as a smaller count and cannot be
      // hidden by another's.
      const std::string digest = "d" + std::to_string(i);
      save_identity_cache(dir.path(), {{digest, "P" + std::to_string(i)}}, {});
      save_remote_cache(dir.path(), kModrinthCacheFile,
                        {{digest, TimedRemoteEntry{kStart, {ModPlatform::Modrinth, "P" + std::to_string(i)}}}});
    });
  }
  for (auto& t : threads) t.join();
  auto identities = load_identity_cache(dir.path());
  auto entries = load_remote_cache(dir.path(), kModrinthCacheFile);
  EXPECT_EQ(identities.size(), static_cast<std::size_t>(kRuns));
  EXPECT_EQ(entries.size(), static_cast<std::size_t>(kRuns));
  // The second half is empty because the threads passed no CurseForge ids.
  EXPECT_EQ(identities["d3"], (IdentityEntry{"P3", std::nullopt}));
  EXPECT_EQ(entries["d5"].entry.project_id, "P5");

  // Processes sharing the data folder (the window and a bridge) keep each other's entries too.
  constexpr int kProcesses = 4, kSaves = 20;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // The threads are joined before this, so no lock is held by a thread that would not exist in
    // the child.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child leaves through _exit, which runs no destructors: the temporary folder stays for
      // the parent, and the child does not go on with the test.
      for (int i = 0; i < kSaves; ++i)
        save_identity_cache(dir.path(), {}, {{"p" + std::to_string(p) + "-" + std::to_string(i), "C"}});
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child that was killed or failed is reported here, apart from any entries it lost.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 8 entries from the threads and 4 times 20 from the processes make 88.
  EXPECT_EQ(load_identity_cache(dir.path()).size(), static_cast<std::size_t>(kRuns + kProcesses * kSaves));

  // The array form of an identity is read too; an absent member clears, a missing one leaves alone.
  ASSERT_TRUE(core::write_file_atomic(dir.path() / "identity.json", R"({"d1":["A","B"],"d2":{"curseforge":"C"}})"));
  // In the array Modrinth comes first, so d1 goes from A and B to B alone. d2 is not named in the
  // call and keeps C.
  save_identity_cache(dir.path(), {{"d1", std::nullopt}}, {});
  EXPECT_EQ(load_identity_cache(dir.path()), (IdentityCache{{"d1", {std::nullopt, "B"}}, {"d2", {std::nullopt, "C"}}}));
}

// Asks the same questions through the plugin's commands, with the folder of an instance in place
// of the fixture's. The check works from stored identities: it finds nothing until a listing has
// recorded them.
TEST_F(Identity, CheckInstalledThroughThePlugin) {
  tovel::testing::TempDataRoot root;
  const fs::path inst_mods = folder::data_location().instances / "inst/mods";
  // The fixture's helpers use these members, so from here they look at the plugin's cache and the
  // instance's folder.
  cache = mod_cache_dir(folder::data_location().cache);
  fs::create_directories(inst_mods);
  // The copies have the same contents, so their digests and fingerprints still match the catalogue
  // served earlier.
  fs::copy(mods, inst_mods);
  mods = inst_mods;

  auto plugin = make_plugin(sources);
  tovel::testing::RecordingApp app;
  plugin.setup(app);
  auto check = [&](const char* platform, const char* project) {
    auto out = tovel::testing::call_command(plugin, app, "cmd_check_mod_installed",
                                            {{"instanceId", "inst"}, {"platform", platform}, {"projectId", project}});
    // A refused command is reported with its error and gives a null value, so the comparison that
    // follows fails too.
    EXPECT_TRUE(out) << out.error().dump();
    return out ? *out : core::OJson();
  };
  const core::OJson absent = core::OJson::parse(R"({"installed":false,"mods":[]})");

  // identity.json does not name the project yet, though its jar is in the folder.
  EXPECT_EQ(check("modrinth", "P-A"), absent);
  // Without a stored identity there is no file to look up, so the check does not turn to the
  // network.
  EXPECT_EQ(requests(), 0u);

  auto listed = tovel::testing::call_command(plugin, app, "cmd_parse_mods", {{"instanceId", "inst"}});
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 5u);

  clear_requests();
  // a.jar has an id on both platforms. The record must show the platform that was asked about,
  // even where a listing would show the other.
  for (const auto& [platform, project] : {std::pair{"modrinth", "P-A"}, std::pair{"curseforge", "101"}}) {
    auto found = check(platform, project);
    EXPECT_EQ(found["installed"], true) << platform;
    ASSERT_EQ(found["mods"].size(), 1u) << platform;
    EXPECT_EQ(found["mods"][0]["name"], "AppleSkin");
    EXPECT_EQ(found["mods"][0]["source"], platform);
    EXPECT_EQ(found["mods"][0]["source_id"], project);
  }
  // Fresh entries answered both: nothing was asked.
  EXPECT_EQ(requests(), 0u);
  // The id exists, but on Modrinth. Ids are compared within the platform named.
  EXPECT_EQ(check("curseforge", "P-A"), absent);

  // A stale entry is looked up again, for that one file.
  g_now = kStart + 2 * 86400;
  EXPECT_EQ(check("curseforge", "103")["mods"][0]["version"], "BetterFps 1.4");
  // The first request carries the fingerprint of c.jar alone, though other files in the folder are
  // stale or unknown as well.
  ASSERT_EQ(fakes->mirror.request_count(), 2u);
  EXPECT_EQ(Json::parse(fakes->mirror.requests()[0].body)["fingerprints"],
            Json::array({fingerprint_of(mods / "c.jar")}));

  fs::remove(mods / "a.jar");
  // identity.json still names the project, but no file in the folder has that digest any more.
  EXPECT_EQ(check("modrinth", "P-A"), absent);

  // Refused before anything is read.
  for (const auto& args : {Json{{"instanceId", "inst"}, {"platform", "Modrinth"}, {"projectId", "P-A"}},
                           Json{{"instanceId", "inst"}, {"platform", "github"}, {"projectId", "P-A"}},
                           Json{{"instanceId", ".."}, {"platform", "modrinth"}, {"projectId", "P-A"}},
                           Json{{"instanceId", "inst/../inst"}, {"platform", "modrinth"}, {"projectId", "P-A"}},
                           Json{{"instanceId", "inst"}, {"platform", "modrinth"}}}) {
    EXPECT_FALSE(tovel::testing::call_command(plugin, app, "cmd_check_mod_installed", args)) << args.dump();
  }
}

}  // namespace
}  // namespace tovel::content
