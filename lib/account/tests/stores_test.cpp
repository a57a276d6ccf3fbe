#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "tovel/account/account_list.hpp"
#include "tovel/account/microsoft_store.hpp"
#include "tovel/account/offline_store.hpp"
#include "tovel/account/yggdrasil_store.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/base64.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::account {
namespace {

namespace fs = std::filesystem;
using Kind = AccountErrorKind;

core::Uuid uuid(int n) {
  std::array<std::uint8_t, 16> b{};
  b[15] = static_cast<std::uint8_t>(n);
  return core::Uuid(b);
}

MicrosoftAccount microsoft(int n, std::string token) {
  return MicrosoftAccount{"refresh", std::move(token), 100, Profile{"player" + std::to_string(n), uuid(n), {}, {}}};
}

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

std::string slurp(const fs::path& p) { return core::read_file(p).value_or("<missing>"); }

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

class Stores : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  fs::path folder = tmp.path() / "data" / "accounts";
};

TEST_F(Stores, AddReplacesTheSameIdentityAndAppendsOtherwise) {
  ASSERT_TRUE(add_microsoft_account(folder, microsoft(1, "old")));
  ASSERT_TRUE(add_microsoft_account(folder, microsoft(2, "b")));
  ASSERT_TRUE(add_microsoft_account(folder, microsoft(1, "new")));
  auto ms = load_microsoft_accounts(folder).value();
  ASSERT_EQ(ms.size(), 2u);
  EXPECT_EQ(ms[0].profile.uuid, uuid(2));
  EXPECT_EQ(ms[1].minecraft_access_token, "new");

  ASSERT_TRUE(add_offline_account(folder, "old", uuid(1)));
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
  EXPECT_EQ(get_offline_account(folder, uuid(1))->name, "first");
  ASSERT_TRUE(update_offline_account(folder, OfflineAccount{"both", uuid(1), std::nullopt}));
  auto list = load_offline_accounts(folder).value();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "both");
  EXPECT_EQ(list[2].name, "both");

  std::string before = slurp(offline_store_path(folder));
  ASSERT_TRUE(update_offline_account(folder, OfflineAccount{"ghost", uuid(7), std::nullopt}));
  ASSERT_TRUE(delete_offline_account(folder, uuid(7)));
  EXPECT_EQ(slurp(offline_store_path(folder)), before);

  ASSERT_TRUE(delete_offline_account(folder, uuid(1)));
  list = load_offline_accounts(folder).value();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "other");

  // Update stores the account as given, its own key is not compared.
  ASSERT_TRUE(add_microsoft_account(folder, microsoft(1, "a")));
  ASSERT_TRUE(update_microsoft_account(folder, uuid(1), microsoft(5, "moved")));
  EXPECT_EQ(get_microsoft_account(folder, uuid(5))->minecraft_access_token, "moved");
  ASSERT_TRUE(delete_microsoft_account(folder, uuid(5)));
  EXPECT_TRUE(load_microsoft_accounts(folder)->empty());

  ASSERT_TRUE(add_yggdrasil_account(folder, yggdrasil(1, "r", "n", 1)));
  ASSERT_TRUE(update_yggdrasil_account(folder, uuid(1), yggdrasil(2, "r", "renamed", 1)));
  EXPECT_EQ(get_yggdrasil_account(folder, uuid(2))->profile.name, "renamed");
  ASSERT_TRUE(remove_yggdrasil_account(folder, uuid(2)));
  EXPECT_TRUE(load_yggdrasil_accounts(folder)->empty());
}

TEST_F(Stores, FileLayoutsAndModes) {
  // Loading an absent offline store creates nothing; the other two make the folder.
  EXPECT_TRUE(load_offline_accounts(folder)->empty());
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(load_microsoft_accounts(folder)->empty());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(microsoft_store_path(folder)));
  EXPECT_EQ(mode_of(folder), 0700u);

  ASSERT_TRUE(save_yggdrasil_accounts(folder, {}));
  EXPECT_EQ(slurp(yggdrasil_store_path(folder)), "[]");
  ASSERT_TRUE(save_offline_accounts(folder, {}));
  EXPECT_EQ(slurp(offline_store_path(folder)), "[]");

  ASSERT_TRUE(add_offline_account(folder, "Steve Two", uuid(1)));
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
  EXPECT_EQ(ygg.substr(0, 22), "[\n  {\n    \"api_root\": ");
  EXPECT_NE(ygg.find("\n    \"textures\": {},\n    \"added_at\": 1712345678901\n  }\n]"), std::string::npos);
  EXPECT_EQ(ygg.back(), ']');

  for (auto p : {microsoft_store_path(folder), offline_store_path(folder), yggdrasil_store_path(folder)}) {
    EXPECT_EQ(mode_of(p), 0600u) << p;
  }
  // Only the three store files: no temporary siblings are left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

TEST_F(Stores, ABrokenStoreIsReportedAndNeverOverwritten) {
  struct Case {
    std::string file;
    std::string content;
  };
  std::string rec = R"({"name":"a","uuid":"00000000-0000-0000-0000-000000000001"})";
  std::vector<Case> cases = {
      {"microsoft.json", "[] and more"}, {"microsoft.json", ""}, {"microsoft.json", "{}"},
      {"offline.json", "[" + rec + "] x"}, {"offline.json", R"([{"name":"no uuid"}])"},
      {"yggdrasil-accounts.json", R"([{"identifier":"00000000-0000-0000-0000-000000000001"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + ": " + c.content);
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto path = folder / c.file;
    ASSERT_TRUE(core::write_file_atomic(path, c.content));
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
    EXPECT_EQ(slurp(path), c.content);
    EXPECT_TRUE(list_accounts(folder).microsoft.empty());
  }
}

TEST_F(Stores, AnUnreadableStoreIsIo) {
  // A folder where the file should be: it exists but cannot be read as a file.
  fs::create_directories(offline_store_path(folder));
  EXPECT_EQ(load_offline_accounts(folder).error().kind, Kind::Io);
  EXPECT_EQ(add_offline_account(folder, "n", uuid(1)).error().kind, Kind::Io);
  EXPECT_TRUE(fs::is_directory(offline_store_path(folder)));
  // A file where the accounts folder should be.
  testing::TempDir other;
  core::write_file_atomic(other.path() / "accounts", "x").value();
  EXPECT_EQ(load_microsoft_accounts(other.path() / "accounts").error().kind, Kind::Io);
  EXPECT_EQ(add_offline_account(other.path() / "accounts", "n", uuid(1)).error().kind, Kind::Io);
}

TEST_F(Stores, ListShowsTheGoodStoresBesideABrokenOne) {
  ASSERT_TRUE(add_offline_account(folder, "good", uuid(1)));
  ASSERT_TRUE(add_yggdrasil_account(folder, yggdrasil(1, "r", "n", 1)));
  ASSERT_TRUE(core::write_file_atomic(microsoft_store_path(folder), "[{\"refresh_token\": 1}]"));

  auto listed = list_accounts(folder);
  EXPECT_TRUE(listed.microsoft.empty());
  ASSERT_EQ(listed.offline.size(), 1u);
  EXPECT_EQ(listed.offline[0].name, "good");
  EXPECT_EQ(listed.yggdrasil.size(), 1u);

  EXPECT_EQ(add_microsoft_account(folder, microsoft(2, "t")).error().kind, Kind::JsonParse);
  EXPECT_EQ(slurp(microsoft_store_path(folder)), "[{\"refresh_token\": 1}]");

  core::OJson j = list_accounts(testing::TempDir().path() / "accounts");
  EXPECT_EQ(core::dump_compact(j), R"({"microsoft":[],"offline":[],"yggdrasil":[]})");
}

TEST_F(Stores, ConcurrentChangesInOneProcessLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kEach = 12;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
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
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  fs::create_directories(tmp.path() / "skins");
  struct Case {
    std::string url;
    std::optional<Kind> error;
  };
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
  auto missing = tmp.path() / "nowhere" / "skin.png";
  EXPECT_EQ(save_skin("iVBO", missing).error().kind, Kind::Io);
  EXPECT_FALSE(fs::exists(missing.parent_path()));
}

}  // namespace
}  // namespace tovel::account
