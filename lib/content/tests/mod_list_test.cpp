/*
 * Checks the listing of a mods folder without any repository: which files count as mods, what is
 * read from them, and what is kept in local.json under each file's digest. The tests build small
 * jars, list them, change a jar or the cache, and list again. A name edited in the cache by hand
 * serves as a marker, since it can only appear if the answer came from there. Other tests cover
 * damaged cache files, icon sizes and listings that run at the same time.
 */
#include "tovel/content/mod_list.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "jar_builder.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/testing/log_recorder.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::content {
namespace {

namespace fs = std::filesystem;
using testing::write_zip;

// The metadata has no name, so the id is what the records show as the mod's name.
std::string fabric(const std::string& id) { return R"({"schemaVersion":1,"id":")" + id + R"(","version":"1"})"; }

// (file name, mod name, disabled, embedded) of every record.
std::multiset<std::tuple<std::string, std::string, bool, bool>> shown(const std::vector<ResolvedMod>& mods) {
  // A multiset compares without regard to order but still counts records that are alike.
  std::multiset<std::tuple<std::string, std::string, bool, bool>> out;
  for (const auto& m : mods) out.emplace(fs::path(m.path).filename().string(), m.name, m.disabled, m.embedded);
  return out;
}

// What the jars say, without the repositories.
std::vector<ResolvedMod> parse_mod_dir(const fs::path& mods, const fs::path& cache) {
  // Puts the records of all files in one list, so a jar with an embedded mod adds two.
  std::vector<ResolvedMod> out;
  for (auto& record : list_mod_files(mods, cache))
    for (auto& mod : record.mods) out.push_back(std::move(mod));
  return out;
}

core::Json local_json(const fs::path& cache) {
  auto text = core::read_file(cache / "local.json");
  // A missing file gives null, which the tests tell from an empty object.
  return text ? core::Json::parse(*text) : core::Json();
}

// File name to (digest, names of its mods).
using Listing = std::map<std::string, std::pair<std::string, std::vector<std::string>>>;
Listing listing(const fs::path& mods, const fs::path& cache) {
  Listing out;
  for (const auto& r : list_mod_files(mods, cache)) {
    // Taking the reference creates the entry, so a file is listed even if it has no mods.
    auto& [hash, names] = out[r.path.filename().string()];
    hash = r.hash;
    for (const auto& m : r.mods) names.push_back(m.name);
  }
  return out;
}

void set_mtime(const fs::path& file, const struct timespec& mtime) {
  // UTIME_OMIT leaves the access time as it is; the modification time is set to the nanosecond.
  const struct timespec times[2] = {{0, UTIME_OMIT}, mtime};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

struct timespec mtime_of(const fs::path& file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  return st.st_mtim;
}

// The expected text is the published SHA-512 of "abc", so the digest is checked against the
// standard and not against this code.
TEST(ModList, HashIsTheContentsSha512) {
  tovel::testing::TempDir dir;
  std::ofstream(dir.path() / "abc") << "abc";
  EXPECT_EQ(
      hash_mod_file(dir.path() / "abc").value(),
      "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643c"
      "e80e2a9ac94fa54ca49f");
  EXPECT_FALSE(hash_mod_file(dir.path() / "missing"));
}

TEST(ModList, ListsEveryModFileAndRemembersWhatItRead) {
  tovel::testing::TempDir dir;
  const fs::path mods = dir.path() / "mods", cache = dir.path() / "cache";
  // A folder may carry a jar's name; it must not be listed.
  fs::create_directories(mods / "folder.jar");
  write_zip(mods / "a.jar", {{"fabric.mod.json", fabric("a")}});
  fs::copy_file(mods / "a.jar", mods / "a-copy.jar.disabled");
  write_zip(mods / "pack.zip", {{"fabric.mod.json", fabric("z")}});
  write_zip(mods / "plain.zip", {{"readme.txt", "x"}});
  write_zip(mods / "broken.jar", {{"fabric.mod.json", "{"}});
  // The outer metadata names i.jar, so that archive is read from inside nested.jar and its mod
  // shown as embedded under the outer file's name.
  write_zip(mods / "nested.jar",
            {{"fabric.mod.json", R"({"schemaVersion":1,"id":"outer","version":"1","jars":[{"file":"i.jar"}]})"},
             {"i.jar", testing::zip_bytes(dir.path() / "i.jar", {{"fabric.mod.json", fabric("inner")}})}});
  std::ofstream(mods / "notes.txt") << "text";
  // The byte 0xff is never valid in UTF-8, and a file with such a name is passed over.
  std::ofstream(mods / "bad-\xff-name.jar") << "x";
  // Opening a FIFO for reading can wait for a writer without end, so the listing must leave it out
  // unopened.
  ASSERT_EQ(::mkfifo((mods / "pipe.jar").c_str(), 0600), 0);
  fs::create_symlink(mods / "a.jar", mods / "link.jar");

  using T = std::tuple<std::string, std::string, bool, bool>;
  // Missing here are the folder, plain.zip, notes.txt, the file with the bad name and the FIFO.
  // broken.jar does appear, under its file name, because its metadata exists but cannot be read.
  const std::multiset<T> expected = {
      {"a.jar", "a", false, false},
      {"a-copy.jar.disabled", "a", true, false},
      {"link.jar", "a", false, false},
      {"pack.zip", "z", false, false},
      {"broken.jar", "broken.jar", false, false},
      {"nested.jar", "outer", false, false},
      {"nested.jar", "inner", false, true},
  };
  auto first = parse_mod_dir(mods, cache);
  EXPECT_EQ(shown(first), expected);
  for (const auto& m : first) {
    if (m.name == "broken.jar") {
      EXPECT_EQ(m.loader, ModLoaderKind::Unknown);
    }
  }

  // One entry per content: the copies share theirs, the broken jar's placeholder is kept, non-mods get none.
  core::Json stored = local_json(cache);
  ASSERT_TRUE(stored.is_object());
  // The four contents are a.jar with its copy and link, pack.zip, broken.jar and nested.jar.
  EXPECT_EQ(stored.size(), 4u);
  const std::string broken_hash = hash_mod_file(mods / "broken.jar").value();
  ASSERT_TRUE(stored.contains(broken_hash));

  // A known digest is served from local.json without opening the jar.
  stored[broken_hash]["mods"][0]["name"] = "from cache";
  ASSERT_TRUE(core::write_file_atomic(cache / "local.json", stored.dump()));
  // The ending .disable marks a mod as disabled just as .disabled does. The content and its digest
  // stay the same.
  fs::rename(mods / "a.jar", mods / "a.jar.disable");
  auto second = parse_mod_dir(mods, cache);
  // The second result is worked out from the first: one record renamed, one with the planted name,
  // one gone.
  std::multiset<T> renamed = expected;
  renamed.erase(renamed.find(T{"a.jar", "a", false, false}));
  renamed.emplace("a.jar.disable", "a", true, false);
  renamed.erase(renamed.find(T{"broken.jar", "broken.jar", false, false}));
  renamed.emplace("broken.jar", "from cache", false, false);
  // link.jar now dangles and is passed over.
  renamed.erase(renamed.find(T{"link.jar", "a", false, false}));
  EXPECT_EQ(shown(second), renamed);
}

TEST(ModList, CacheFolderAndDamagedCache) {
  tovel::testing::TempDir dir;
  const fs::path mods = dir.path() / "mods", cache = dir.path() / "cache";

  // No mods folder: nothing listed, the cache folder made, nothing written.
  EXPECT_TRUE(parse_mod_dir(mods, cache).empty());
  EXPECT_TRUE(fs::is_directory(cache));
  EXPECT_FALSE(fs::exists(cache / "local.json"));

  fs::create_directories(mods);
  write_zip(mods / "a.jar", {{"fabric.mod.json", fabric("a")}});
  // One member has no mods and the other is not an object. After the listing only the entry of
  // a.jar is left.
  std::ofstream(cache / "local.json") << R"({"old":{"mods":[]}, "bad": 1})";
  ASSERT_EQ(parse_mod_dir(mods, cache).size(), 1u);
  core::Json stored = local_json(cache);
  EXPECT_EQ(stored.size(), 1u);
  EXPECT_FALSE(stored.contains("old"));

  // The array form of an entry is read too.
  const std::string hash = stored.begin().key();
  // Here the entry is an array whose first element is the list of mods, so [0][0] below is the
  // first mod.
  core::Json array_form = {{hash, core::Json::array({stored[hash]["mods"]})}};
  array_form[hash][0][0]["name"] = "array form";
  ASSERT_TRUE(core::write_file_atomic(cache / "local.json", array_form.dump()));
  EXPECT_EQ(parse_mod_dir(mods, cache).at(0).name, "array form");

  // A plain file where the cache folder belongs: nothing at all is listed.
  const fs::path blocked = dir.path() / "blocked";
  // A folder cannot be made where a file stands, nor beneath one; the second path tries the
  // latter.
  std::ofstream(blocked) << "";
  EXPECT_TRUE(parse_mod_dir(mods, blocked).empty());
  EXPECT_TRUE(parse_mod_dir(mods, blocked / "mods").empty());
}

// Jars of a few kilobytes whose many records name one large image of zeros: every record is kept, and what the
// cache holds of their icons is bounded per file.
TEST(ModList, LocalCacheStaysSmallWhateverTheJarsHold) {
  tovel::testing::TempDir dir;
  const fs::path mods = dir.path() / "mods", cache = dir.path() / "cache";
  fs::create_directories(mods);
  // One image is exactly at the limit for an icon, the other eight times as large.
  const std::pair<const char*, std::size_t> jars[] = {{"largest.jar", kMaxIconBytes},
                                                      {"too-large.jar", kMaxIconBytes * 8}};
  for (const auto& [file, logo_bytes] : jars)
    write_zip(mods / file, {{"META-INF/mods.toml", testing::mods_toml(32, "logo.png")},
                            {"logo.png", std::string(logo_bytes, '\0')}});
  // Each jar declares 32 mods, and none is dropped because of its icon.
  EXPECT_EQ(parse_mod_dir(mods, cache).size(), 64u);
  EXPECT_EQ(local_json(cache).size(), 2u);
  // Base64 turns 3 bytes into 4 characters, hence 4/3, and 64 KiB are left for everything else.
  // The two jars share a bound that fits one file's icons, so the oversized image may add next to
  // nothing.
  EXPECT_LT(fs::file_size(cache / "local.json"), kMaxIconBytesPerFile * 4 / 3 + (64u << 10));
}

// A cache written before icons were bounded: its entries with oversized icons are read again and replaced.
TEST(ModList, CachedEntriesPastTheIconBoundsAreReadAgain) {
  tovel::testing::TempDir dir;
  const fs::path mods = dir.path() / "mods", cache = dir.path() / "cache";
  fs::create_directories(mods);
  write_zip(mods / "many.jar",
            {{"META-INF/mods.toml", testing::mods_toml(4, "logo.png")}, {"logo.png", std::string(1024, '\0')}});
  ASSERT_EQ(parse_mod_dir(mods, cache).size(), 4u);
  const std::string small = local_json(cache).dump();

  // Decoded, this is a few bytes more than one icon may have.
  const std::string huge_icon = "data:image/png;base64," + std::string(kMaxIconBytes * 4 / 3 + 8, 'A');
  // This one decodes to three quarters of the limit and is allowed alone, but the four records
  // together hold three times the limit for one icon.
  const std::string many_icons = "data:image/png;base64," + std::string(kMaxIconBytes, 'A');
  for (const std::string& planted : {huge_icon, many_icons}) {
    core::Json stored = core::Json::parse(small);
    for (auto& [hash, entry] : stored.items())
      for (auto& mod : entry["mods"]) mod["icon"] = planted;
    ASSERT_TRUE(core::write_file_atomic(cache / "local.json", stored.dump()));
    std::size_t answered = 0;
    for (const auto& mod : parse_mod_dir(mods, cache)) answered += mod.icon ? mod.icon->size() : 0;
    // The planted icons are far larger than this, so a small sum shows that they were not handed
    // out.
    EXPECT_LT(answered, 64u << 10);
    // The entry is rebuilt from the jar, byte for byte as it was before.
    EXPECT_EQ(local_json(cache).dump(), small);
  }
}

// A file's size and modification time must not stand in for its digest. Both are kept the same
// here while the content changes.
TEST(ModList, EveryListingHashesEveryFile) {
  tovel::testing::TempDir dir;
  const fs::path mods = dir.path() / "mods", cache = dir.path() / "cache";
  fs::create_directories(mods);
  // The ids have eight letters and the file names use the first seven. Changing only the last
  // character keeps the archives the same size.
  for (const char* id : {"inplace1", "replace1"})
    write_zip(mods / (std::string(id).substr(0, 7) + ".jar"), {{"fabric.mod.json", fabric(id)}});
  listing(mods, cache);

  // Changed with size and modification time put back: in place, and replaced by another file.
  const std::string inplace2 = testing::zip_bytes(dir.path() / "scratch", {{"fabric.mod.json", fabric("inplace2")}});
  ASSERT_EQ(inplace2.size(), fs::file_size(mods / "inplace.jar"));
  const struct timespec inplace_mtime = mtime_of(mods / "inplace.jar");
  // Opened for reading and writing, the file is not cut to zero first and stays the same file on
  // disk.
  std::fstream(mods / "inplace.jar", std::ios::in | std::ios::out | std::ios::binary) << inplace2;
  // This has to follow the write, which sets a new modification time.
  set_mtime(mods / "inplace.jar", inplace_mtime);

  const struct timespec replace_mtime = mtime_of(mods / "replace.jar");
  write_zip(dir.path() / "new.jar", {{"fabric.mod.json", fabric("replace2")}});
  ASSERT_EQ(fs::file_size(dir.path() / "new.jar"), fs::file_size(mods / "replace.jar"));
  // Set before the rename, which carries the time along with the file.
  set_mtime(dir.path() / "new.jar", replace_mtime);
  fs::rename(dir.path() / "new.jar", mods / "replace.jar");

  const Listing second = listing(mods, cache);
  EXPECT_EQ(second.at("inplace.jar").second, std::vector<std::string>{"inplace2"});
  EXPECT_EQ(second.at("inplace.jar").first, hash_mod_file(mods / "inplace.jar").value());
  EXPECT_EQ(second.at("replace.jar").second, std::vector<std::string>{"replace2"});
  EXPECT_EQ(second.at("replace.jar").first, hash_mod_file(mods / "replace.jar").value());

  // Nothing changed: local.json is not replaced.
  const auto inode = [&] {
    struct stat st {};
    ::stat((cache / "local.json").c_str(), &st);
    return st.st_ino;
  };
  const auto before = inode();
  EXPECT_EQ(listing(mods, cache), second);
  // A file written anew and moved into place would have another inode, so an equal one shows that
  // nothing was written.
  EXPECT_EQ(inode(), before);
}

// A cache file that cannot be used must not change the answer. The listing right after the damage
// has to equal the one before it.
TEST(ModList, BrokenCacheFilesAreRebuilt) {
  // Where no file can be written the listing warns; those lines end here.
  tovel::testing::LogRecorder log;
  using Breaker = std::function<void(const fs::path&)>;
  const auto write = [](std::string bytes) {
    // The bytes are captured by value because the breaker runs long after this call has returned.
    return Breaker([bytes](const fs::path& f) { ASSERT_TRUE(core::write_file_atomic(f, bytes)); });
  };
  const auto edit = [](std::function<void(std::string&)> change) {
    return Breaker([change](const fs::path& f) {
      std::string text = core::read_file(f).value();
      change(text);
      ASSERT_TRUE(core::write_file_atomic(f, text));
    });
  };
  // These range from no content at all, through JSON of the wrong kind, to things that are not
  // files. The FIFO would block a plain read.
  const std::vector<std::pair<std::string, Breaker>> breakers = {
      {"empty", write("")},
      {"truncated", edit([](std::string& t) { t.resize(t.size() / 2); })},
      {"not UTF-8", edit([](std::string& t) { t.replace(t.find("\":\"") + 4, 1, "\xff"); })},
      {"wrong shape", write("[1]")},
      {"a folder", [](const fs::path& f) { fs::remove(f), fs::create_directory(f); }},
      {"a FIFO",
       [](const fs::path& f) {
         fs::remove(f);
         ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
       }},
  };
  for (const auto& [what, breaker] : breakers) {
    SCOPED_TRACE(what);
    tovel::testing::TempDir dir;
    const fs::path mods = dir.path() / "mods", cache = dir.path() / "cache";
    fs::create_directories(mods);
    write_zip(mods / "a.jar", {{"fabric.mod.json", fabric("a")}});
    write_zip(mods / "b.jar", {{"fabric.mod.json", fabric("b")}});
    const Listing expected = listing(mods, cache);
    breaker(cache / "local.json");
    EXPECT_EQ(listing(mods, cache), expected);
    // Rebuilt where a file can stand.
    if (fs::is_regular_file(cache / "local.json")) {
      // A third listing checks that the rebuilt file can itself be read back with the same result.
      EXPECT_EQ(listing(mods, cache), expected);
      EXPECT_EQ(local_json(cache).size(), 2u);
    }
  }
}

// Six listings with separate mods folders write to one cache at the same time.
TEST(ModList, ConcurrentListingsKeepEachOthersEntries) {
  tovel::testing::TempDir dir;
  const fs::path cache = dir.path() / "cache";
  constexpr int kListings = 6;
  for (int i = 0; i < kListings; ++i) {
    fs::create_directories(dir.path() / std::to_string(i));
    // The ids differ, so the contents and digests do too. Fewer than six entries at the end would
    // mean that one listing overwrote another's.
    write_zip(dir.path() / std::to_string(i) / "m.jar", {{"fabric.mod.json", fabric("m" + std::to_string(i))}});
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < kListings; ++i)
    threads.emplace_back([&, i] { parse_mod_dir(dir.path() / std::to_string(i), cache); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(local_json(cache).size(), static_cast<std::size_t>(kListings));
}

}  // namespace
}  // namespace tovel::content
