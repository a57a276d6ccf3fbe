/*
 * Checks which names may serve as a single folder name and where a path really ends once links and
 * ".." are followed. The path test builds a tree of links and files with HostileTree, runs its
 * read and write rows through resolve_below, and then pins exact results of real_path. The tail
 * argument decides whether a path may end in something that does not exist yet, as a write needs.
 * Results are compared as Reach values, which reach_of derives from the returned path or error.
 */
#include <gtest/gtest.h>

#include "tovel/core/path_scope.hpp"
#include "tovel/testing/hostile_paths.hpp"

namespace tovel::core {
namespace {

namespace fs = std::filesystem;
using testing::Reach;

// A path that was returned at all counts as Inside; an error keeps its own kind, so a row can tell
// a missing file from one that lies outside.
Reach reach_of(const std::expected<fs::path, PathMiss>& r) {
  if (r) return Reach::Inside;
  switch (r.error()) {
    case PathMiss::Missing:
      return Reach::Missing;
    case PathMiss::Outside:
      return Reach::Outside;
    case PathMiss::Invalid:
      return Reach::Invalid;
    case PathMiss::TooLong:
      return Reach::TooLong;
  }
  return Reach::Outside;
}

TEST(PlainName, OneFolderNameAndNothingElse) {
  for (std::string_view ok : {"a", "My World", "1.20.1", "fabric-loader-0.15.11-1.20.1", "é", ".hidden", "a..b"}) {
    EXPECT_TRUE(is_plain_name(ok)) << ok;
  }
  // Backslash and colon are refused although Linux allows them in file names. Dots are refused
  // only as the whole name: "a..b" above is accepted.
  for (std::string_view bad : {"", ".", "..", "a/b", "/", "a\\b", "..\\x", "a:b", "C:", "../../../etc", "a\nb", "a\rb",
                               "tab\there", "bell\x07", "del\x7f"}) {
    EXPECT_FALSE(is_plain_name(bad)) << bad;
  }
  // The explicit length of 3 keeps the NUL inside the view; built from the literal alone it would
  // be just "a".
  EXPECT_FALSE(is_plain_name(std::string_view("a\0b", 3)));

  // Unicode's own line ends and the controls that reorder what is shown, at each end of their ranges; their
  // neighbours (spaces, joiners inside emoji, punctuation) stay usable.
  struct Char {
    const char* utf8;
    const char* what;
    bool plain;
  };
  // The accepted neighbours pin the edges: U+2027 and U+202F enclose the refused run U+2028 to
  // U+202E, and U+2065 and U+206A enclose U+2066 to U+2069.
  for (const auto& c : std::initializer_list<Char>{
           {"\xC2\x80", "U+0080, first C1 control", false},
           {"\xC2\x85", "U+0085 next line", false},
           {"\xC2\x9F", "U+009F, last C1 control", false},
           {"\xE2\x80\xA8", "U+2028 line separator", false},
           {"\xE2\x80\xA9", "U+2029 paragraph separator", false},
           {"\xE2\x80\x8E", "U+200E left-to-right mark", false},
           {"\xE2\x80\x8F", "U+200F right-to-left mark", false},
           {"\xE2\x80\xAA", "U+202A left-to-right embedding", false},
           {"\xE2\x80\xAE", "U+202E right-to-left override", false},
           {"\xE2\x81\xA6", "U+2066 left-to-right isolate", false},
           {"\xE2\x81\xA9", "U+2069 pop directional isolate", false},
           {"\xC2\xA0", "U+00A0 no-break space", true},
           {"\xE2\x80\x8D", "U+200D zero-width joiner", true},
           {"\xE2\x80\xA7", "U+2027 hyphenation point", true},
           {"\xE2\x80\xAF", "U+202F narrow no-break space", true},
           {"\xE2\x81\xA5", "U+2065", true},
           {"\xE2\x81\xAA", "U+206A", true},
       }) {
    for (const std::string& name :
         {std::string(c.utf8), "My" + std::string(c.utf8) + "World", "World" + std::string(c.utf8)}) {
      EXPECT_EQ(is_plain_name(name), c.plain) << c.what << " in \"" << name << '"';
    }
  }
}

TEST(RealPath, ResolvesEveryComponentOfThePathsInTheSharedTree) {
  testing::HostileTree tree;
  // Reads require the whole path to exist, while writes may name a new file.
  for (const auto& [rows, tail] :
       {std::pair{tree.reads(), MissingTail::Refused}, std::pair{tree.writes(), MissingTail::Allowed}}) {
    for (const auto& row : rows) {
      EXPECT_EQ(reach_of(resolve_below(row.path, tree.root(), tail)), row.reach) << row.path;
    }
  }
  // The temporary folder may itself be reached through a link, so expected paths start from its
  // canonical form.
  auto real_root = fs::canonical(tree.root());
  EXPECT_EQ(*real_path(tree.root() / "chain-in" / "song.ogg"), real_root / "music" / "song.ogg");
  EXPECT_EQ(*real_path(tree.root() / "instances" / "b" / ".." / "c.jar", MissingTail::Allowed),
            real_root / "instances" / "c.jar");
  // The link's target does not exist, yet the answer is that target and not the link, because a
  // write through the link would create the file there.
  EXPECT_EQ(*real_path(tree.root() / "dangling", MissingTail::Allowed),
            fs::canonical(tree.outside()) / "made-through-link");
  // ".." is taken on the folder a link led to, and above the root stays at the root.
  EXPECT_EQ(*real_path(tree.root() / "chain-in" / ".." / "instances"), real_root / "instances");
  EXPECT_EQ(*real_path(fs::path("/../..") / tree.root().relative_path() / "music"), real_root / "music");
  // Nothing lies below a file, though ".." steps back from it.
  EXPECT_EQ(real_path(tree.root() / "music" / "song.ogg" / "x", MissingTail::Allowed).error(), PathMiss::Missing);
  EXPECT_EQ(*real_path(tree.root() / "music" / "song.ogg" / ".."), real_root / "music");
  // The root itself is no file below it.
  EXPECT_EQ(resolve_below(tree.root() / "music" / "..", tree.root(), MissingTail::Allowed).error(), PathMiss::Outside);
  EXPECT_TRUE(is_within(real_root / "music", real_root));
  // A sibling such as "root2" shares the leading text of "root" without lying in it, so comparing
  // strings by prefix would give the wrong answer.
  EXPECT_FALSE(is_within(fs::path(real_root.string() + "2") / "x", real_root));
}

}  // namespace
}  // namespace tovel::core
