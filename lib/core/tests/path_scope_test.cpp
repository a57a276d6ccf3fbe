#include <gtest/gtest.h>

#include "tovel/core/path_scope.hpp"
#include "tovel/testing/hostile_paths.hpp"

namespace tovel::core {
namespace {

namespace fs = std::filesystem;
using testing::Reach;

Reach reach_of(const std::expected<fs::path, PathMiss>& r) {
  if (r) return Reach::Inside;
  return r.error() == PathMiss::Missing ? Reach::Missing : Reach::Outside;
}

TEST(PlainName, OneFolderNameAndNothingElse) {
  for (std::string_view ok : {"a", "My World", "1.20.1", "fabric-loader-0.15.11-1.20.1", "é", ".hidden", "a..b"}) {
    EXPECT_TRUE(is_plain_name(ok)) << ok;
  }
  for (std::string_view bad : {"", ".", "..", "a/b", "/", "a\\b", "..\\x", "a:b", "C:", "../../../etc", "a\nb", "a\rb",
                               "tab\there", "bell\x07", "del\x7f"}) {
    EXPECT_FALSE(is_plain_name(bad)) << bad;
  }
  EXPECT_FALSE(is_plain_name(std::string_view("a\0b", 3)));
}

TEST(RealPath, ResolvesEveryComponentOfThePathsInTheSharedTree) {
  testing::HostileTree tree;
  for (const auto& [rows, tail] :
       {std::pair{tree.reads(), MissingTail::Refused}, std::pair{tree.writes(), MissingTail::Allowed}}) {
    for (const auto& row : rows) {
      EXPECT_EQ(reach_of(resolve_below(row.path, tree.root(), tail)), row.reach) << row.path;
    }
  }
  auto real_root = fs::canonical(tree.root());
  EXPECT_EQ(*real_path(tree.root() / "chain-in" / "song.ogg"), real_root / "music" / "song.ogg");
  EXPECT_EQ(*real_path(tree.root() / "instances" / "b" / ".." / "c.jar", MissingTail::Allowed),
            real_root / "instances" / "c.jar");
  EXPECT_EQ(*real_path(tree.root() / "dangling", MissingTail::Allowed),
            fs::canonical(tree.outside()) / "made-through-link");
  // The root itself is no file below it.
  EXPECT_EQ(resolve_below(tree.root() / "music" / "..", tree.root(), MissingTail::Allowed).error(), PathMiss::Outside);
  EXPECT_TRUE(is_within(real_root / "music", real_root));
  EXPECT_FALSE(is_within(fs::path(real_root.string() + "2") / "x", real_root));
}

}  // namespace
}  // namespace tovel::core
