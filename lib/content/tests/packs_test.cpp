/*
 * Builds folders of packs and screenshots in a temporary directory, lists them and compares the
 * answers with what was written. Packs are reduced to a map from name to icon, so those checks do
 * not depend on the order of the list. Resource packs and data packs get similar inputs, which
 * shows where their rules differ: a byte order mark or trailing NUL bytes in pack.mcmeta are
 * accepted for the former and drop the pack from the latter.
 */
#include "tovel/content/packs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "jar_builder.hpp"
#include "tovel/content/mod_metadata.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::content {
namespace {

namespace fs = std::filesystem;
using testing::write_zip;

const std::string kMeta = R"({"pack":{"pack_format":15,"description":"d"}})";

// Creates the parent folders first, because ofstream does not. The stream is a temporary that
// closes at the end of the statement, so a listing that follows sees the whole file.
void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Each pack's name with its icon (or "-" for none).
template <class Pack>
std::map<std::string, std::string> by_name(const std::vector<Pack>& packs) {
  std::map<std::string, std::string> out;
  for (const auto& p : packs) {
    // An EXPECT does not stop the loop, so a wrong pack_format is reported with its pack's name
    // and the others are still gathered.
    EXPECT_EQ(p.metadata["pack"]["pack_format"], 15) << p.name;
    out[p.name] = p.icon.value_or("-");
  }
  return out;
}

TEST(Packs, ResourcePacksOfEveryForm) {
  tovel::testing::TempDir dir;
  const fs::path packs = dir.path() / "resourcepacks";
  write(packs / "folder/pack.mcmeta", "\xEF\xBB\xBF" + kMeta);
  write(packs / "folder/pack.png", "a");
  write(packs / "bad-json/pack.mcmeta", "{");
  write(packs / "notes.txt", "not an archive");
  // The length 5 is needed: built from a plain C string, the tail would end at its first NUL and
  // be empty.
  write_zip(packs / "padded.zip", {{"pack.mcmeta", kMeta + std::string("\0\0\n \t", 5)}, {"pack.png", "abc"}});
  write_zip(packs / "no-icon.zip", {{"pack.mcmeta", kMeta}});
  // pack.mcmeta counts only at the archive's root, so this pack is not listed.
  write_zip(packs / "nested.zip", {{"inner/pack.mcmeta", kMeta}});
  auto list = list_resource_packs(packs);
  ASSERT_TRUE(list);
  EXPECT_EQ(by_name(*list), (std::map<std::string, std::string>{{"folder", "data:image/png;base64,YQ"},
                                                                {"padded.zip", "data:image/png;base64,YWJj"},
                                                                {"no-icon.zip", "-"}}));
  for (const auto& p : *list) EXPECT_EQ(p.path, (packs / p.name).string());

  auto missing = list_resource_packs(dir.path() / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(to_error_record(missing.error()).dump(), R"({"kind":"Io","message":"No such file or directory"})");
}

TEST(Packs, DataPacksKeepTheirBytesStrict) {
  tovel::testing::TempDir dir;
  const fs::path packs = dir.path() / "datapacks";
  write(packs / "plain/pack.mcmeta", kMeta);
  write(packs / "with-bom/pack.mcmeta", "\xEF\xBB\xBF" + kMeta);
  write_zip(packs / "zipped.zip", {{"pack.mcmeta", kMeta}, {"pack.png", "x"}});
  write_zip(packs / "padded.zip", {{"pack.mcmeta", kMeta + std::string("\0", 1)}});
  // The byte E9 directly before a quote is not valid UTF-8, so the pack is left out. It sits
  // outside the raw literal because escapes are not processed inside one.
  write_zip(packs / "latin1.zip", {{"pack.mcmeta", R"({"pack":{"pack_format":15,"description":"caf)"
                                                   "\xE9\"}}"}});
  write(packs / "junk.bin", "\x01\x02");
  auto list = list_data_packs(packs);
  ASSERT_TRUE(list);
  EXPECT_EQ(by_name(*list),
            (std::map<std::string, std::string>{{"plain", "-"}, {"zipped.zip", "data:image/png;base64,eA"}}));
  EXPECT_EQ(core::OJson(list->front()).size(), 3u);  // metadata, icon, name: no path
}

// A pack of a few kilobytes with a large pack.png of zeros: the icon is judged by its size before it is read
// (an archive entry's declared size, a file's own), and one over the bound is left out while the pack is listed.
TEST(Packs, IconsOverTheBoundAreLeftOut) {
  tovel::testing::TempDir dir;
  const fs::path packs = dir.path() / "packs";
  const std::string largest(kMaxIconBytes, '\0');
  const std::string too_large(kMaxIconBytes + 1, '\0');
  fs::create_directories(packs);
  write_zip(packs / "largest.zip", {{"pack.mcmeta", kMeta}, {"pack.png", largest}});
  write_zip(packs / "too-large.zip", {{"pack.mcmeta", kMeta}, {"pack.png", too_large}});
  write(packs / "folder/pack.mcmeta", kMeta);
  write(packs / "folder/pack.png", too_large);
  write_zip(packs / "zeros.zip", {{"pack.mcmeta", kMeta}, {"pack.png", std::string(8u << 20, '\0')}});
  // Unpadded base64 of n bytes takes 4n/3 characters, rounded up: (1 * 4 + 2) / 3 = 2 and (3 * 4 +
  // 2) / 3 = 4. Zero bytes encode as A throughout.
  const std::string whole = "data:image/png;base64," + std::string((kMaxIconBytes * 4 + 2) / 3, 'A');
  const std::map<std::string, std::string> expected{
      {"largest.zip", whole}, {"too-large.zip", "-"}, {"folder", "-"}, {"zeros.zip", "-"}};
  auto resource = list_resource_packs(packs);
  ASSERT_TRUE(resource);
  // Comparing inside EXPECT_TRUE keeps a failure from printing the huge icon strings.
  EXPECT_TRUE(by_name(*resource) == expected);
  auto data = list_data_packs(packs);
  ASSERT_TRUE(data);
  EXPECT_TRUE(by_name(*data) == expected);
}

TEST(Packs, ScreenshotsByExtensionSortedByBytes) {
  tovel::testing::TempDir dir;
  const fs::path shots = dir.path() / "screenshots";
  // A leading dot makes .png a name without an extension, c.PNG shows that case is ignored, and
  // capital B (0x42) sorts before a (0x61).
  for (const char* name : {"b.png", "a.png", "B.png", "c.PNG", "d.jpeg", "e.webp", "notes.txt", ".png", "noext"})
    write(shots / name, "x");
  fs::create_directories(shots / "folder.png");
  auto list = list_screenshots(shots);
  ASSERT_TRUE(list);
  std::vector<std::string> expected;
  for (const char* name : {"B.png", "a.png", "b.png", "c.PNG", "d.jpeg", "e.webp"})
    expected.push_back((shots / name).string());
  EXPECT_EQ(*list, expected);
  EXPECT_FALSE(list_screenshots(dir.path() / "absent"));
}

}  // namespace
}  // namespace tovel::content
