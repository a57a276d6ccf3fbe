#include <gtest/gtest.h>

#include <fstream>

#include "tovel/shell/local_files.hpp"
#include "tovel/testing/hostile_paths.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::shell {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string uri(const fs::path& p) {
  std::string out;
  for (unsigned char c : p.string()) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

struct Tree {
  testing::TempDir dir;
  fs::path root = dir.path() / "data root";
  fs::path outside = dir.path() / "outside";
  Tree() {
    write(root / "music" / "song one.ogg", "0123456789");
    write(root / "instances" / "a" / "background", "png");
    write(outside / "secret.txt", "secret");
    write(outside / "picked.png", "picked");
    write(outside / "folder" / "inner.png", "inner");
    write(outside / "folder" / "deep" / "deeper.png", "deeper");
    fs::create_directory_symlink(outside, root / "link-out");
  }
};

TEST(LocalScope, AdmitsTheDataRootAndWhatWasPickedOnly) {
  Tree t;
  LocalScope scope(t.root);
  struct Case {
    fs::path path;
    bool allowed;
  };
  std::vector<Case> before = {
      {t.root / "music" / "song one.ogg", true},
      {t.root / "music" / ".." / "instances" / "a" / "background", true},
      {t.root / ".." / "outside" / "secret.txt", false},
      {t.root / "link-out" / "secret.txt", false},  // a link inside the root that leads out
      {t.outside / "picked.png", false},
      {"relative/path", false},
      {t.dir.path() / "data root2" / "x", false},
  };
  for (const auto& c : before) EXPECT_EQ(scope.resolve(c.path).has_value(), c.allowed) << c.path;

  scope.allow_file(t.outside / "picked.png");
  scope.allow_directory(t.outside / "folder", false);
  EXPECT_TRUE(scope.resolve(t.outside / "picked.png"));
  EXPECT_TRUE(scope.resolve(t.outside / "folder" / "inner.png"));
  EXPECT_FALSE(scope.resolve(t.outside / "folder" / "deep" / "deeper.png"));
  EXPECT_FALSE(scope.resolve(t.outside / "secret.txt"));
  scope.allow_directory(t.outside / "folder", true);
  EXPECT_TRUE(scope.resolve(t.outside / "folder" / "deep" / "deeper.png"));
}

TEST(LocalFiles, ServesFilesInScopeWithRangesAndIgnoresTheQuery) {
  Tree t;
  LocalScope scope(t.root);
  std::string song = uri(t.root / "music" / "song one.ogg");
  struct Case {
    std::string path;
    std::optional<std::string> range;
    int status;
    std::string body;
    std::string content_range;
  };
  const Case cases[] = {
      {song, std::nullopt, 200, "0123456789", ""},
      {song + "?t=12345", std::nullopt, 200, "0123456789", ""},
      {song, "bytes=2-4", 206, "234", "bytes 2-4/10"},
      {song, "bytes=7-", 206, "789", "bytes 7-9/10"},
      {song, "bytes=-3", 206, "789", "bytes 7-9/10"},
      {song, "bytes=8-100", 206, "89", "bytes 8-9/10"},
      {song, "bytes=10-", 416, "range not satisfiable", "bytes */10"},
      {song, "bytes=1-2,4-5", 200, "0123456789", ""},  // several ranges: the whole file
      {uri(t.outside / "secret.txt"), std::nullopt, 403, "asset not allowed", ""},
      {uri(t.root / "link-out" / "secret.txt"), "bytes=0-1", 403, "asset not allowed", ""},
      {uri(t.root / "music" / "missing.ogg"), std::nullopt, 404, "asset not found", ""},
      {uri(t.root / "music"), std::nullopt, 404, "asset not found", ""},
      // A missing component does not end the resolving: what follows it is never taken as text.
      {uri(t.root / "nonexistent") + "/../link-out/secret.txt", std::nullopt, 404, "asset not found", ""},
      {uri(t.root / "nonexistent") + "/%2e%2e/link-out/secret.txt", std::nullopt, 404, "asset not found", ""},
      {uri(t.root / "nonexistent") + "/%2E%2E%2Flink-out%2Fsecret.txt", std::nullopt, 404, "asset not found", ""},
      {uri(t.root / "music") + "/%2e%2e/link-out/secret.txt", std::nullopt, 403, "asset not allowed", ""},
      {uri(t.root / "chain" / "secret.txt"), std::nullopt, 403, "asset not allowed", ""},  // link to a link out
      {uri(t.root / "chain-in" / "song one.ogg"), std::nullopt, 200, "0123456789", ""},    // links that stay in
      {uri(t.dir.path() / "data root2" / "x.png"), std::nullopt, 403, "asset not allowed", ""},
  };
  fs::create_directory_symlink(t.root / "link-out", t.root / "chain");
  fs::create_directory_symlink("music", t.root / "hop");
  fs::create_directory_symlink(t.root / "hop", t.root / "chain-in");
  write(t.dir.path() / "data root2" / "x.png", "sibling");
  for (const auto& c : cases) {
    auto res = serve_local_file(scope, c.path, c.range ? std::optional<std::string_view>(*c.range) : std::nullopt);
    EXPECT_EQ(res.status, c.status) << c.path << " " << c.range.value_or("");
    EXPECT_EQ(res.file ? read_part(*res.file) : res.body, c.body) << c.path;
    std::string content_range;
    for (const auto& [k, v] : res.headers) {
      if (k == "Content-Range") content_range = v;
    }
    EXPECT_EQ(content_range, c.content_range) << c.path;
  }
  EXPECT_EQ(serve_local_file(scope, song, std::nullopt).content_type, "audio/ogg");
  // An image without an extension is known by its first bytes.
  write(t.root / "instances" / "a" / "background", "\x89PNG\r\n\x1a\nrest");
  write(t.root / "instances" / "b" / "background", "\xff\xd8\xff\xe0rest");
  write(t.root / "instances" / "c" / "background", "plain");
  EXPECT_EQ(serve_local_file(scope, uri(t.root / "instances/a/background"), std::nullopt).content_type, "image/png");
  EXPECT_EQ(serve_local_file(scope, uri(t.root / "instances/b/background"), std::nullopt).content_type, "image/jpeg");
  EXPECT_EQ(serve_local_file(scope, uri(t.root / "instances/c/background"), std::nullopt).content_type,
            "application/octet-stream");
}

TEST(Opener, OpensOnlyWebMailAndPhoneAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"https://www.minecraft.net/", true},
      {"http://example.com/a?b", true},
      {"mailto:a@example.com", true},
      {"tel:+123456", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"smb://host/share", false},
      {"not a url", false},
      {"https://", false},
      {"tovel-launcher://x", false},
  };
  for (auto [url, ok] : cases) EXPECT_EQ(check_open_url(url).has_value(), ok) << url;
  // The address opened is the one checked, in one spelling.
  EXPECT_EQ(check_open_url("HTTPS:///Example.COM").value_or(""), "https://example.com/");
}

TEST(Opener, OpensOnlyPathsInScope) {
  Tree t;
  LocalScope scope(t.root);
  EXPECT_TRUE(check_open_path(scope, (t.root / "music").string()));
  EXPECT_FALSE(check_open_path(scope, (t.root / "nothing-here").string()));
  auto refused = check_open_path(scope, (t.outside / "secret.txt").string());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("Not allowed to open path"), std::string::npos);
  EXPECT_FALSE(check_open_path(scope, "/etc"));
  EXPECT_FALSE(check_open_path(scope, (t.root / "nonexistent" / ".." / "link-out" / "secret.txt").string()));
  EXPECT_FALSE(check_open_path(scope, (t.root / "link-out" / "folder").string()));
}

// The asset scheme and the opener judge the paths of the tree every place shares.
TEST(LocalScope, AnswersEveryPathOfTheSharedTreeByWhereItLeads) {
  testing::HostileTree tree;
  LocalScope scope(tree.root());
  for (const auto& row : tree.reads()) {
    SCOPED_TRACE(row.path);
    auto resolved = scope.resolve(row.path);
    auto served = serve_local_file(scope, uri(row.path), std::nullopt);
    auto opened = check_open_path(scope, row.path.string());
    switch (row.reach) {
      case testing::Reach::Inside:
        EXPECT_TRUE(resolved);
        EXPECT_EQ(served.status, 200);
        EXPECT_TRUE(opened);
        break;
      case testing::Reach::Missing:
        EXPECT_EQ(resolved.error(), ScopeMiss::Missing);
        EXPECT_EQ(served.status, 404);
        EXPECT_TRUE(opened.error().starts_with("No such file or folder")) << opened.error();
        break;
      case testing::Reach::Outside:
        EXPECT_EQ(resolved.error(), ScopeMiss::Outside);
        EXPECT_EQ(served.status, row.path.is_absolute() ? 403 : 400);
        EXPECT_TRUE(opened.error().starts_with("Not allowed to open path")) << opened.error();
        break;
      case testing::Reach::Invalid:
        EXPECT_EQ(resolved.error(), ScopeMiss::Invalid);
        EXPECT_EQ(served.status, 400);
        EXPECT_EQ(opened.error(), "Not a path: it holds a NUL character");
        break;
      case testing::Reach::TooLong:
        EXPECT_EQ(resolved.error(), ScopeMiss::TooLong);
        EXPECT_EQ(served.status, 414);
        EXPECT_EQ(opened.error(), "Path too long to open");
        break;
    }
  }
}

}  // namespace
}  // namespace tovel::shell
