/*
 * Checks the Microsoft, offline and Yggdrasil account stores through real files in a temporary
 * folder. Small builders make accounts with predictable keys, the store functions change the JSON
 * files, and the results are read back both through the loaders and as raw bytes. The same folder
 * path runs through a test's calls, so later steps often depend on what earlier ones stored.
 * Broken, odd or unreadable files must give an error and stay as they were, and parallel changes
 * from threads or processes must all land.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "tovel/account/account_list.hpp"
#include "tovel/account/microsoft_store.hpp"
#include "tovel/account/offline_store.hpp"
#include "tovel/account/yggdrasil_store.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/base64.hpp"
#include "tovel/core/json.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/testing/unprivileged.hpp"

namespace tovel::account {
namespace {

namespace fs = std::filesystem;
using Kind = AccountErrorKind;

// Puts n in the last byte, so uuid(1) prints as 00000000-0000-0000-0000-000000000001. The cast
// keeps only the low 8 bits: uuid(256) would equal uuid(0), so tests that need distinct keys must
// stay below 256.
core::Uuid uuid(int n) {
  std::array<std::uint8_t, 16> b{};
  b[15] = static_cast<std::uint8_t>(n);
  return core::Uuid(b);
}

// The given token becomes the Minecraft access token, while the refresh token and the expiry are
// fixed. Two calls with the same n share a profile UUID and so count as one identity to the store,
// whatever their tokens are.
MicrosoftAccount microsoft(int n, std::string token) {
  return MicrosoftAccount{"refresh", std::move(token), 100, Profile{"player" + std::to_string(n), uuid(n), {}, {}}};
}

// The identifier and the profile id are set apart because the store uses them differently: get,
// update and remove go by the identifier, while add looks for the same server, name and profile
// id. The fixed added_at keeps the written JSON predictable.
YggdrasilAccount yggdrasil(int identifier, std::string api_root, std::string name, int profile_id) {
  YggdrasilAccount a;
  a.api_root = std::move(api_root);
  a.username = "user";
  a.access_token = "at";
  a.client_token = "ct";
  a.identifier = uuid(identifier);
  a.profile = GameProfile{uuid(profile_id), std::move(name), std::nullopt};
  a.added_at = 1712345678901;
  return a;
}

// A file that cannot be read gives a marker text, so a comparison fails with a visible value.
std::string slurp(const fs::path& p) { return core::read_file(p).value_or("<missing>"); }

unsigned mode_of(const fs::path& p) {
  // Zeroed first, so a path that stat cannot reach gives mode 0, which matches none of the
  // expected modes. The mask drops the file type bits: 0100600 becomes 0600.
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

class Stores : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  // Must come after tmp, since members are initialised in the order they are declared. Neither
  // data nor accounts is created here, so the first change has to make both levels.
  fs::path folder = tmp.path() / "data" / "accounts";
};

TEST_F(Stores, AddReplacesTheSameIdentityAndAppendsOtherwise) {
  ASSERT_TRUE(add_microsoft_account(folder, microsoft(1, "old")));
  ASSERT_TRUE(add_microsoft_account(folder, microsoft(2, "b")));
  ASSERT_TRUE(add_microsoft_account(folder, microsoft(1, "new")));
  auto ms = load_microsoft_accounts(folder).value();
  // Three adds leave two accounts. The second add for uuid(1) takes the old entry out and appends
  // the new one, which moves uuid(2) to the front.
  ASSERT_EQ(ms.size(), 2u);
  EXPECT_EQ(ms[0].profile.uuid, uuid(2));
  EXPECT_EQ(ms[1].minecraft_access_token, "new");

  ASSERT_TRUE(add_offline_account(folder, "old", uuid(1)));
  // The skin is set through an update because adding takes only a name and a UUID. This gives the
  // later add for uuid(1) a skin to drop.
  ASSERT_TRUE(update_offline_account(folder, OfflineAccount{"old", uuid(1), "skin.png"}));
  ASSERT_TRUE(add_offline_account(folder, "b", uuid(2)));
  ASSERT_TRUE(add_offline_account(folder, "new", uuid(1)));
  auto off = load_offline_accounts(folder).value();
  ASSERT_EQ(off.size(), 2u);
  EXPECT_EQ(off[1], (OfflineAccount{"new", uuid(1), std::nullopt}));  // a re-added account loses its skin

  // Same server, name and profile id: replaced even under a new identifier.
  ASSERT_TRUE(add_yggdrasil_account(folder, yggdrasil(10, "https://a.example", "Alex", 1)));
  ASSERT_TRUE(add_yggdrasil_account(folder, yggdrasil(11, "https://b.example", "Alex", 1)));
  ASSERT_TRUE(add_yggdrasil_account(folder, yggdrasil(12, "https://a.example", "Alex2", 1)));
  ASSERT_TRUE(add_yggdrasil_account(folder, yggdrasil(13, "https://a.example", "Alex", 1)));
  // Identifiers 11 and 12 differ from 10 in server or in name, so they are kept beside it. Number
  // 13 matches 10 in server, name and profile id and takes its place at the end, leaving 11, 12,
  // 13.
  auto ygg = load_yggdrasil_accounts(folder).value();
  ASSERT_EQ(ygg.size(), 3u);
  EXPECT_EQ(ygg[0].identifier, uuid(11));
  EXPECT_EQ(ygg[1].identifier, uuid(12));
  EXPECT_EQ(ygg[2].identifier, uuid(13));
}

TEST_F(Stores, GetOfAnUnknownKeyIsAccountNotfound) {
  ASSERT_TRUE(add_offline_account(folder, "a", uuid(1)));
  ASSERT_TRUE(add_microsoft_account(folder, microsoft(1, "t")));
  ASSERT_TRUE(add_yggdrasil_account(folder, yggdrasil(1, "r", "n", 1)));
  // The error is built from the key that was asked for, and one value serves all three stores, so
  // they must report a miss in the same way.
  auto expected = AccountError::not_found(uuid(9));
  EXPECT_EQ(get_microsoft_account(folder, uuid(9)).error(), expected);
  EXPECT_EQ(get_offline_account(folder, uuid(9)).error(), expected);
  EXPECT_EQ(get_yggdrasil_account(folder, uuid(9)).error(), expected);
  EXPECT_EQ(get_offline_account(folder, uuid(1))->name, "a");
  EXPECT_EQ(get_yggdrasil_account(folder, uuid(1))->profile.name, "n");
  // Nothing stored at all: still not found, not an error of the file.
  testing::TempDir empty;
  EXPECT_EQ(get_microsoft_account(empty.path() / "accounts", uuid(9)).error(), expected);
}

TEST_F(Stores, HandWrittenDuplicatesAndUnknownKeys) {
  // Two entries of one UUID, written in two different UUID forms.
  fs::create_directories(folder);
  std::string two = R"([{"name":"first","uuid":"00000000000000000000000000000001"},)"
                    R"({"name":"other","uuid":"00000000-0000-0000-0000-000000000002"},)"
                    R"({"name":"second","uuid":"00000000-0000-0000-0000-000000000001","skin":"s"}])";
  ASSERT_TRUE(core::write_file_atomic(offline_store_path(folder), two));
  // With duplicates in the file, a lookup answers with the first match.
  EXPECT_EQ(get_offline_account(folder, uuid(1))->name, "first");
  // An update, unlike a lookup, reaches both entries with this UUID. Each is overwritten in its
  // own place, so "other" stays at index 1 between them.
  ASSERT_TRUE(update_offline_account(folder, OfflineAccount{"both", uuid(1), std::nullopt}));
  auto list = load_offline_accounts(folder).value();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "both");
  EXPECT_EQ(list[2].name, "both");

  // Read after the update above has rewritten the file, so the text is already in the store's own
  // form and not the hand-written one.
  std::string before = slurp(offline_store_path(folder));
  // Changing or deleting an account that is not there succeeds, adds nothing and leaves the
  // contents the same byte for byte.
  ASSERT_TRUE(update_offline_account(folder, OfflineAccount{"ghost", uuid(7), std::nullopt}));
  ASSERT_TRUE(delete_offline_account(folder, uuid(7)));
  EXPECT_EQ(slurp(offline_store_path(folder)), before);

  // Deleting removes both duplicates at once, otherwise the second one would turn up as the
  // account after the first was gone.
  ASSERT_TRUE(delete_offline_account(folder, uuid(1)));
  list = load_offline_accounts(folder).value();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "other");

  // Update stores the account as given, its own key is not compared.
  ASSERT_TRUE(add_microsoft_account(folder, microsoft(1, "a")));
  // The key to look for is passed beside the new account. The entry found under uuid(1) is
  // replaced by one whose own key is uuid(5), and from then on it is found only under uuid(5).
  ASSERT_TRUE(update_microsoft_account(folder, uuid(1), microsoft(5, "moved")));
  EXPECT_EQ(get_microsoft_account(folder, uuid(5))->minecraft_access_token, "moved");
  ASSERT_TRUE(delete_microsoft_account(folder, uuid(5)));
  EXPECT_TRUE(load_microsoft_accounts(folder)->empty());

  ASSERT_TRUE(add_yggdrasil_account(folder, yggdrasil(1, "r", "n", 1)));
  // The same holds for the identifier here: the entry moves from 1 to 2, so the lookup and the
  // removal below must use 2.
  ASSERT_TRUE(update_yggdrasil_account(folder, uuid(1), yggdrasil(2, "r", "renamed", 1)));
  EXPECT_EQ(get_yggdrasil_account(folder, uuid(2))->profile.name, "renamed");
  ASSERT_TRUE(remove_yggdrasil_account(folder, uuid(2)));
  EXPECT_TRUE(load_yggdrasil_accounts(folder)->empty());
}

TEST_F(Stores, FileLayoutsAndModes) {
  // Loading an absent offline store creates nothing; the other two make the folder.
  EXPECT_TRUE(load_offline_accounts(folder)->empty());
  // Has to be checked before the Microsoft store is loaded, since that call creates the folder.
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(load_microsoft_accounts(folder)->empty());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(microsoft_store_path(folder)));
  // Only the owner may enter the folder, as the stores inside hold access tokens.
  EXPECT_EQ(mode_of(folder), 0700u);

  ASSERT_TRUE(save_yggdrasil_accounts(folder, {}));
  EXPECT_EQ(slurp(yggdrasil_store_path(folder)), "[]");
  ASSERT_TRUE(save_offline_accounts(folder, {}));
  EXPECT_EQ(slurp(offline_store_path(folder)), "[]");

  ASSERT_TRUE(add_offline_account(folder, "Steve Two", uuid(1)));
  // The offline store is written compactly on one line, with a missing skin as an explicit null.
  // The other two are indented by two spaces.
  EXPECT_EQ(slurp(offline_store_path(folder)),
            R"([{"name":"Steve Two","uuid":"00000000-0000-0000-0000-000000000001","skin":null}])");

  ASSERT_TRUE(add_microsoft_account(folder, microsoft(1, "t")));
  EXPECT_EQ(slurp(microsoft_store_path(folder)), R"([
  {
    "refresh_token": "refresh",
    "minecraft_access_token": "t",
    "expires_at": 100,
    "profile": {
      "profile_name": "player1",
      "uuid": "00000000-0000-0000-0000-000000000001",
      "skins": [],
      "capes": []
    }
  }
])");
  ASSERT_TRUE(add_yggdrasil_account(folder, yggdrasil(1, "r", "n", 2)));
  std::string ygg = slurp(yggdrasil_store_path(folder));
  // The first 22 characters cover the bracket, the brace, both line breaks with their indents, and
  // the first key with its colon and space. Together with the tail checked next, this pins the
  // layout without repeating the whole record.
  EXPECT_EQ(ygg.substr(0, 22), "[\n  {\n    \"api_root\": ");
  EXPECT_NE(ygg.find("\n    \"textures\": {},\n    \"added_at\": 1712345678901\n  }\n]"), std::string::npos);
  EXPECT_EQ(ygg.back(), ']');

  for (const auto& p : {microsoft_store_path(folder), offline_store_path(folder), yggdrasil_store_path(folder)}) {
    EXPECT_EQ(mode_of(p), 0600u) << p;
  }
  // The three stores and their lock files: no temporary siblings are left behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // A directory iterator gives no fixed order. After sorting, the lock files come first because a
  // dot sorts before letters.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{".microsoft.json.lock", ".offline.json.lock", ".yggdrasil-accounts.json.lock",
                                      "microsoft.json", "offline.json", "yggdrasil-accounts.json"}));
}

TEST_F(Stores, ABrokenStoreIsReportedAndNeverOverwritten) {
  struct Case {
    std::string file;
    std::string content;
  };
  // A valid entry on its own, so the case that uses it can fail only because of the text after the
  // closing bracket.
  std::string rec = R"({"name":"a","uuid":"00000000-0000-0000-0000-000000000001"})";
  // The faults are trailing text, an empty file, an object where a list belongs, and entries with
  // missing fields. An empty file counts as broken, while an absent one loads as an empty list.
  std::vector<Case> cases = {
      {"microsoft.json", "[] and more"},
      {"microsoft.json", ""},
      {"microsoft.json", "{}"},
      {"offline.json", "[" + rec + "] x"},
      {"offline.json", R"([{"name":"no uuid"}])"},
      {"yggdrasil-accounts.json", R"([{"identifier":"00000000-0000-0000-0000-000000000001"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + ": " + c.content);
    // Clears what the case before left behind, so only the file under test exists in the folder.
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto path = folder / c.file;
    ASSERT_TRUE(core::write_file_atomic(path, c.content));
    // Collects the outcome of adding, updating and deleting, so one loop below can check all three
    // kinds of change for whichever store is broken.
    std::vector<AccountResult<void>> changes;
    if (c.file == "microsoft.json") {
      EXPECT_EQ(load_microsoft_accounts(folder).error().kind, Kind::JsonParse);
      changes = {add_microsoft_account(folder, microsoft(1, "t")),
                 update_microsoft_account(folder, uuid(1), microsoft(1, "t")),
                 delete_microsoft_account(folder, uuid(1))};
      EXPECT_EQ(get_microsoft_account(folder, uuid(1)).error().kind, Kind::JsonParse);
    } else if (c.file == "offline.json") {
      EXPECT_EQ(load_offline_accounts(folder).error().kind, Kind::JsonParse);
      changes = {add_offline_account(folder, "n", uuid(1)),
                 update_offline_account(folder, OfflineAccount{"n", uuid(1), {}}),
                 delete_offline_account(folder, uuid(1))};
    } else {
      EXPECT_EQ(load_yggdrasil_accounts(folder).error().kind, Kind::JsonParse);
      changes = {add_yggdrasil_account(folder, yggdrasil(1, "r", "n", 1)),
                 update_yggdrasil_account(folder, uuid(1), yggdrasil(1, "r", "n", 1)),
                 remove_yggdrasil_account(folder, uuid(1))};
    }
    for (const auto& r : changes) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind, Kind::JsonParse);
    }
    // Compared after three refused changes. Had one of them treated the broken file as an empty
    // list and saved, the player's accounts would be gone.
    EXPECT_EQ(slurp(path), c.content);
    // Empty in each case: either the Microsoft file is the broken one, or it does not exist.
    EXPECT_TRUE(list_accounts(folder).microsoft.empty());
  }
}

TEST_F(Stores, AnUnreadableStoreIsIo) {
  // A folder where the file should be: it exists but cannot be read as a file.
  fs::create_directories(offline_store_path(folder));
  // The path exists, so this must not pass for an absent store, which would load as an empty list
  // without an error.
  EXPECT_EQ(load_offline_accounts(folder).error().kind, Kind::Io);
  EXPECT_EQ(add_offline_account(folder, "n", uuid(1)).error().kind, Kind::Io);
  EXPECT_TRUE(fs::is_directory(offline_store_path(folder)));
  // A file where the accounts folder should be.
  testing::TempDir other;
  core::write_file_atomic(other.path() / "accounts", "x").value();
  // Loading the Microsoft store would normally create the folder, which cannot be done where a
  // plain file already has that name.
  EXPECT_EQ(load_microsoft_accounts(other.path() / "accounts").error().kind, Kind::Io);
  EXPECT_EQ(add_offline_account(other.path() / "accounts", "n", uuid(1)).error().kind, Kind::Io);
}

// What sits at a store's place, what loading and adding answer, and what is there afterwards.
TEST_F(Stores, HostileFormsNeverHangAndAreLeftAlone) {
  // Gives the three stores one shape, so every case below can run against each of them with the
  // same code.
  struct Store {
    fs::path (*path)(const fs::path&);
    std::function<AccountResult<std::size_t>(const fs::path&)> count;
    std::function<AccountResult<void>(const fs::path&)> add;
    std::string one;  // a store holding one account
  };
  // Brings the three loaders to one result type: an error is passed on, and a list is reduced to
  // its length.
  auto counted = [](auto r) -> AccountResult<std::size_t> {
    if (!r) return std::unexpected(r.error());
    return r->size();
  };
  const std::vector<Store> stores = {
      {microsoft_store_path, [&](auto& f) { return counted(load_microsoft_accounts(f)); },
       [](auto& f) { return add_microsoft_account(f, microsoft(2, "t")); },
       core::dump_compact(core::OJson(std::vector<MicrosoftAccount>{microsoft(1, "t")}))},
      {offline_store_path, [&](auto& f) { return counted(load_offline_accounts(f)); },
       [](auto& f) { return add_offline_account(f, "two", uuid(2)); },
       R"([{"name":"one","uuid":"00000000-0000-0000-0000-000000000001","skin":null}])"},
      {yggdrasil_store_path, [&](auto& f) { return counted(load_yggdrasil_accounts(f)); },
       [](auto& f) { return add_yggdrasil_account(f, yggdrasil(2, "r", "n", 2)); },
       core::dump_compact(core::OJson(std::vector<YggdrasilAccount>{yggdrasil(1, "r", "n", 1)}))},
  };
  // One thing to plant at the store's path, the answers expected from loading and then adding, and
  // a check of what is there afterwards.
  struct Case {
    std::string name;
    std::function<void(const fs::path& file, const std::string& one)> plant;
    std::optional<Kind> load;  // nullopt: one account is read
    std::optional<Kind> add;   // nullopt: the second account lands
    std::function<bool(const fs::path& file, const std::string& one)> after;
  };
  auto unchanged = [](auto& f, auto& one) { return slurp(f) == one; };
  // A plain open of a fifo for reading waits for a writer, and /dev/zero never reaches an end, so
  // both must be refused before any such read. The link to a good file has to keep working: it
  // stays a link, and the file behind it grows.
  const std::vector<Case> cases = {
      {"fifo", [](auto& f, auto&) { ::mkfifo(f.c_str(), 0600); }, Kind::Io, Kind::Io,
       [](auto& f, auto&) { return fs::is_fifo(f); }},
      {"link to a device", [](auto& f, auto&) { fs::create_symlink("/dev/zero", f); }, Kind::Io, Kind::Io,
       [](auto& f, auto&) { return fs::is_symlink(f); }},
      {"link to a good file",
       [](auto& f, auto& one) {
         // The real file goes into data, one level above accounts. A relative link target is
         // resolved from the folder that holds the link, so ../real.json leads to it.
         core::write_file_atomic(f.parent_path().parent_path() / "real.json", one, 0600).value();
         fs::create_symlink("../real.json", f);
       },
       std::nullopt, std::nullopt,
       [](auto& f, auto& one) { return fs::is_symlink(f) && slurp(f).size() > one.size(); }},
      {"read-only file", [](auto& f, auto& one) { core::write_file_atomic(f, one, 0400).value(); }, std::nullopt,
       Kind::Io, unchanged},
      {"read-only folder",
       [](auto& f, auto& one) {
         // The file must be written before the folder loses its write permission, since nothing
         // new can be created there afterwards. Reading still works, but a change is refused.
         core::write_file_atomic(f, one, 0600).value();
         ::chmod(f.parent_path().c_str(), 0500);
       },
       std::nullopt, Kind::Io, [](auto& f, auto& one) { return slurp(f) == one && mode_of(f.parent_path()) == 0500; }},
      {"directory in its place", [](auto& f, auto&) { fs::create_directory(f); }, Kind::Io, Kind::Io,
       [](auto& f, auto&) { return fs::is_directory(f); }},
      {"10 MB of junk", [](auto& f, auto&) { core::write_file_atomic(f, std::string(10 << 20, '['), 0600).value(); },
       Kind::JsonParse, Kind::JsonParse, [](auto& f, auto&) { return fs::file_size(f) == 10u << 20; }},
  };
  for (const auto& store : stores) {
    for (const auto& c : cases) {
      SCOPED_TRACE(store.path(folder).filename().string() + ": " + c.name);
      // Hides the fixture's directory of the same name, so each pairing of store and case starts
      // from an empty folder.
      testing::TempDir tmp;
      auto accounts = tmp.path() / "data" / "accounts";
      fs::create_directories(accounts);
      auto file = store.path(accounts);
      c.plant(file, store.one);
      // Permission bits do not hold back root, so the read-only cases would mean nothing in a run
      // as root. The function therefore reports trouble as returned text, which is compared with
      // the empty string outside.
      auto problem = testing::run_unprivileged(
          tmp.path(),
          [&]() -> std::string {
            auto n = store.count(accounts);
            // With an expected error, both a success and another kind of error are wrong. Without
            // one, the load must succeed and find exactly one account.
            if (c.load ? n || n.error().kind != *c.load : !n || *n != 1) return "load answered wrongly";
            auto added = store.add(accounts);
            // The same pattern as for loading, but a success has no count to check. The growth of
            // the file is left to the case's own check.
            if (c.add ? added || added.error().kind != *c.add : !added) return "add answered wrongly";
            return c.after(file, store.one) ? "" : "the file was not left as it should be";
          },
          5);
      EXPECT_EQ(problem, "");
      ::chmod(accounts.c_str(), 0700);
    }
  }
}

// Separate processes share no mutex, so only locking that works between processes can keep one
// child's read and write from overlapping the other's.
TEST_F(Stores, ConcurrentChangesFromTwoProcessesLoseNothing) {
  constexpr int kEach = 8;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    pid_t pid = ::fork();
    if (pid == 0) {
      for (int i = 0; i < kEach; ++i) {
        // The first child adds keys 1 to 8 and the second 9 to 16, so no add replaces another and
        // a lost change shows as a lower count. Leaving through _exit keeps a child from running
        // the rest of the test and the fixture's clean-up.
        if (!add_offline_account(folder, "p", uuid(p * kEach + i + 1))) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code to trust, so a normal exit is required before
    // the code is compared.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(load_offline_accounts(folder)->size(), std::size_t{2 * kEach});
}

TEST_F(Stores, ListShowsTheGoodStoresBesideABrokenOne) {
  ASSERT_TRUE(add_offline_account(folder, "good", uuid(1)));
  ASSERT_TRUE(add_yggdrasil_account(folder, yggdrasil(1, "r", "n", 1)));
  // Valid JSON, but the token is a number and the other fields are missing, so the entry cannot be
  // read as an account.
  ASSERT_TRUE(core::write_file_atomic(microsoft_store_path(folder), "[{\"refresh_token\": 1}]"));

  auto listed = list_accounts(folder);
  // Listing shows a broken store as empty and still returns the others, while a direct change to
  // that store, as below, reports the error.
  EXPECT_TRUE(listed.microsoft.empty());
  ASSERT_EQ(listed.offline.size(), 1u);
  EXPECT_EQ(listed.offline[0].name, "good");
  EXPECT_EQ(listed.yggdrasil.size(), 1u);

  EXPECT_EQ(add_microsoft_account(folder, microsoft(2, "t")).error().kind, Kind::JsonParse);
  EXPECT_EQ(slurp(microsoft_store_path(folder)), "[{\"refresh_token\": 1}]");

  // With no store present, all three keys are still written, each with an empty list and in this
  // order.
  core::OJson j = list_accounts(testing::TempDir().path() / "accounts");
  EXPECT_EQ(core::dump_compact(j), R"({"microsoft":[],"offline":[],"yggdrasil":[]})");
}

TEST_F(Stores, ConcurrentChangesInOneProcessLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kEach = 12;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is copied because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined before the function ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Keys run from 0 to 95 without overlap, which fits the single byte that uuid fills. Each
        // thread alternates between two stores, so changes to both files are mixed.
        EXPECT_TRUE(add_offline_account(folder, "p", uuid(t * kEach + i)));
        EXPECT_TRUE(add_microsoft_account(folder, microsoft(t * kEach + i, "t")));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(load_offline_accounts(folder)->size(), std::size_t{kThreads * kEach});
  EXPECT_EQ(load_microsoft_accounts(folder)->size(), std::size_t{kThreads * kEach});
}

TEST_F(Stores, SkinDataUrls) {
  // The length is given because the bytes contain zeros, and a string built from the literal alone
  // would stop at the first one.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  fs::create_directories(tmp.path() / "skins");
  struct Case {
    std::string url;
    std::optional<Kind> error;
  };
  // Accepted are padded and unpadded Base64, with or without a data prefix, and the named image
  // type need not match the bytes. Rejected are the URL alphabet's - and _, and a text of 9
  // characters, since one character left over after groups of four cannot hold a byte.
  std::vector<Case> cases = {
      {"data:image/png;base64," + core::base64_encode(png, core::Base64Padding::Padded), {}},
      {core::base64_encode(png, core::Base64Padding::Unpadded), {}},
      {"data:image/jpeg;base64," + core::base64_encode(png, core::Base64Padding::Unpadded), {}},
      {"data:image/png;base64,iVBO-w0K", Kind::Base64DecodeError},
      {"data:image/png;base64,iVBO_w0K", Kind::Base64DecodeError},
      {"data:image/png;base64,iVBORw0KG", Kind::Base64DecodeError},
  };
  auto target = tmp.path() / "skins" / "skin.png";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Puts known contents back before each case, so a refused picture can be shown to leave the
    // old file alone.
    ASSERT_TRUE(core::write_file_atomic(target, "previous"));
    auto r = save_skin(c.url, target);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, *c.error);
      EXPECT_FALSE(r.error().text().empty());
      EXPECT_EQ(slurp(target), "previous");
    } else {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(slurp(target), png);
    }
  }
  // A replaced picture keeps the mode the player gave it.
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(save_skin(cases[0].url, target));
  EXPECT_EQ(mode_of(target), 0640u);
  auto missing = tmp.path() / "nowhere" / "skin.png";
  // The text decodes without trouble, so the error comes from the folder that does not exist.
  // Saving a skin does not create it.
  EXPECT_EQ(save_skin("iVBO", missing).error().kind, Kind::Io);
  EXPECT_FALSE(fs::exists(missing.parent_path()));
}

}  // namespace
}  // namespace tovel::account
