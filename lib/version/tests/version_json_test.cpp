/*
 * Checks reading and writing of version JSON: text is parsed into a Version or an error, and a
 * Version is serialized back in a fixed layout. Sample documents go through both directions, while
 * small inline inputs pin down the error messages, the nesting limit and the treatment of repeated
 * keys. The same parsing is then exercised through an HTTP body and a stream, where failures of
 * the source must stay distinct from bad JSON. Lists of loader libraries are tested last, with
 * their own record types.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <streambuf>

#include "machines.hpp"
#include "tovel/version/version.hpp"

namespace tovel::version {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns one. After a failure the caller goes on with a default Version. The error text is
// evaluated only when the check fails, so error() is not called on a good result.
Version read_ok(std::string_view text) {
  auto v = parse_version_json(text);
  EXPECT_TRUE(v) << v.error().text();
  return v ? *v : Version{};
}

// The digest of an asset index lives only in memory: the stored form has none.
Version without_index_digest(Version v) {
  // Works on a by-value copy, so the caller's Version keeps its digest.
  if (v.assetIndex) v.assetIndex->sha1.reset();
  return v;
}

// Reads, writes and reads again. The second Version must equal the first apart from the asset
// index digest, and writing it once more must give identical text, so a stored file does not drift
// with repeated saves.
TEST(VersionJson, EveryPublishedVersionSurvivesAWriteAndReadBack) {
  for (const char* name :
       {"vendor/1.7.10.json", "vendor/1.12.2.json", "vendor/1.20.4.json", "vendor/a1.2.6.json",
        "loaders/forge-1.12.2-14.23.5.2859.json", "loaders/forge-1.20.1-47.2.0.json", "loaders/neoforge-21.1.77.json",
        "1.7.10-Forge10.13.4.1614-OptiFine.json", "fabric-loader-0.15.11-1.20.4.json"}) {
    fs::path path = fs::path(TOVEL_TEST_DATA) / name;
    SCOPED_TRACE(path.string());
    auto first = parse_version_json(read_text(path));
    ASSERT_TRUE(first) << first.error().text();
    std::string written = serialize_version_json(*first);
    auto second = parse_version_json(written);
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_EQ(*second, without_index_digest(*first));
    EXPECT_EQ(serialize_version_json(*second), written);
  }
}

TEST(VersionJson, PublishedVersionReadsIntoItsFields) {
  Version v = read_ok(read_text(testing::vendor_version("1.20.4")));
  EXPECT_EQ(v.id, "1.20.4");
  EXPECT_EQ(v.minimumLauncherVersion, 21);
  EXPECT_EQ(v.mainClass, "net.minecraft.client.main.Main");
  ASSERT_TRUE(v.assetIndex);
  EXPECT_EQ(v.assetIndex->id, "12");
  EXPECT_EQ(v.assetIndex->totalSize, 654122224u);
  EXPECT_EQ(v.assetIndex->sha1, "151b29085b587f6b54844ca15aa614835872c283");
  EXPECT_EQ(v.downloads->size(), 4u);
  EXPECT_EQ(v.downloads->at("client").size, 24445539u);
  EXPECT_EQ(v.logging->at("client").file.id, "client-1.12.xml");
  EXPECT_EQ(v.javaVersion, (JavaVersion{"java-runtime-gamma", 17}));
  EXPECT_EQ(v.libraries->size(), 88u);
  EXPECT_FALSE(v.inheritsFrom);
  EXPECT_FALSE(v.minecraftArguments);
}

// Pins the exact output. Absent fields are written as null, yet an empty downloads map stays {}.
// Version fields follow a fixed order, while keys inside a library are sorted: url, name, n comes
// out as n, name, url. The asset index loses its sha1, é is written directly, and the control
// character stays escaped.
TEST(VersionJson, WriterLayout) {
  Version v = read_ok(R"({"id": "x\u00e9\u0001", "downloads": {},
      "libraries": [{"url": "u", "name": "n", "n": [1.5, -2, 18446744073709551615, true, {}, []]}],
      "arguments": {"game": null}, "assetIndex": {"id": "i", "sha1": "ab", "size": 1, "totalSize": 2, "url": "w"}})");
  EXPECT_EQ(serialize_version_json(v), R"({
  "id": "xé\u0001",
  "time": null,
  "type": null,
  "releaseTime": null,
  "inheritsFrom": null,
  "minimumLauncherVersion": null,
  "minecraftArguments": null,
  "arguments": {
    "game": null,
    "jvm": null
  },
  "mainClass": null,
  "libraries": [
    {
      "n": [
        1.5,
        -2,
        18446744073709551615,
        true,
        {},
        []
      ],
      "name": "n",
      "url": "u"
    }
  ],
  "jar": null,
  "assetIndex": {
    "size": 1,
    "url": "w",
    "id": "i",
    "totalSize": 2
  },
  "assets": null,
  "downloads": {},
  "client": null,
  "server": null,
  "logging": null,
  "javaVersion": null,
  "clientVersion": null
})");
}

// A depth of 2 gives "[[]]".
std::string nested_arrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(VersionJson, ReadingRules) {
  struct Case {
    std::string input;
    // A fragment to look for in the error text, which also carries the position.
    const char* failure;  // nullptr: reads
  };
  // A version may also be an array, with its 19 fields by position. "a" plus these 18 nulls fills
  // it exactly; cutting the last 6 characters, ", null", leaves 18 elements and fails, and one
  // more null is trailing. An asset index has four positions, so a fifth element for sha1 is
  // rejected too.
  const std::string nulls18 =
      ", null, null, null, null, null, null, null, null, null, null, null, null, null, null, "
      "null, null, null, null";
  const Case cases[] = {
      {R"({"id": "a"})", nullptr},
      {R"({"id": "a"} {"id": "b"})", "trailing characters"},
      {R"({"id": "a", "time": "t", "id": "b"})", "duplicate field `id`"},
      {R"({"ID": "a"})", "missing field `id`"},
      {R"({"id": "a", "assetIndex": {"id": "i", "sha1": "s", "size": 1, "url": "u"}})", "missing field `totalSize`"},
      {R"({"id": "a", "javaVersion": null})", nullptr},
      {R"({"id": "a", "javaVersion": {"component": "c"}})", "missing field `majorVersion`"},
      {R"({"id": "a", "downloads": {"client": {"size": 1, "url": "u"}}})", "missing field `sha1`"},
      {R"({"id": "a", "minimumLauncherVersion": -1})", nullptr},
      {R"({"id": "a", "minimumLauncherVersion": 2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"id": "a", "minimumLauncherVersion": 21.5})", "invalid type: floating point `21.5`, expected i32"},
      {R"({"id": "a", "minimumLauncherVersion": 2e1})", "invalid type: floating point `2e1`, expected i32"},
      {R"({"id": "a", "minimumLauncherVersion": "21"})", "invalid type: string \"21\", expected i32"},
      {R"({"id": "a", "minimumLauncherVersion": true})", "invalid type: boolean `true`, expected i32"},
      {R"({"id": "a", "libraries": {}})", "invalid type: map, expected a sequence"},
      {R"({"id": "a", "downloads": []})", "invalid type: sequence, expected a map"},
      {R"({"id": null})", "invalid type: null, expected a string"},
      {R"("a")", "expected struct Version"},
      {R"(["a")" + nulls18 + "]", nullptr},
      {R"(["a")" + nulls18.substr(0, nulls18.size() - 6) + "]",
       "invalid length 18, expected struct Version with 19 elements"},
      {R"(["a")" + nulls18 + ", null]", "trailing elements"},
      {R"({"id": "a", "assetIndex": [1, "u", "i", 2]})", nullptr},
      {R"({"id": "a", "assetIndex": [1, "u", "i", 2, "sha1"]})", "trailing elements"},
      // Nesting counts from the version's own object: 1 + libraries + 125 arrays = 127.
      {R"({"id": "a", "libraries": )" + nested_arrays(126) + "}", nullptr},
      {R"({"id": "a", "libraries": )" + nested_arrays(127) + "}", "recursion limit exceeded"},
      {R"({"id": "a", "unknown": )" + nested_arrays(500) + "}", nullptr},
  };
  for (const auto& c : cases) {
    // Cuts the trace short, since the deeply nested inputs run to hundreds of brackets.
    SCOPED_TRACE(c.input.substr(0, 120));
    auto v = parse_version_json(c.input);
    if (!c.failure) {
      EXPECT_TRUE(v) << v.error().text();
      continue;
    }
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().kind, VersionErrorKind::Json);
    EXPECT_NE(v.error().text().find(c.failure), std::string::npos) << v.error().text();
    EXPECT_NE(v.error().text().find(" at line 1 column "), std::string::npos) << v.error().text();
  }
}

// Library entries are kept as raw JSON whatever their type, so a number and a string survive
// beside objects. Inside such an object a repeated key takes the later value, here 2 for x.
TEST(VersionJson, KeptValues) {
  Version only_id = read_ok(R"({"id": ""})");
  EXPECT_EQ(only_id, Version{});

  Version v = read_ok(R"({"id": "a", "minimumLauncherVersion": -1, "arguments": {"game": null},
      "libraries": [7, "text", {"b": 1, "a": {"x": 1, "x": 2}}],
      "downloads": {"one": {"sha1": "1", "size": 1, "url": "u1"}, "two": {"sha1": "2", "size": 2, "url": "u2"},
                    "one": {"sha1": "3", "size": 3, "url": "u3"}, "any name": {"sha1": "4", "size": 4, "url": "u4"}}})");
  EXPECT_EQ(v.minimumLauncherVersion, -1);
  ASSERT_TRUE(v.arguments);
  EXPECT_FALSE(v.arguments->game);
  EXPECT_FALSE(v.arguments->jvm);
  ASSERT_EQ(v.libraries->size(), 3u);
  EXPECT_TRUE((*v.libraries)[0].is_number_unsigned());
  EXPECT_EQ((*v.libraries)[1], "text");
  EXPECT_EQ((*v.libraries)[2]["a"]["x"], 2);
  // A repeated map entry keeps the later one; a repeated record key fails (above).
  ASSERT_EQ(v.downloads->size(), 3u);
  EXPECT_EQ(v.downloads->at("one").url, "u3");
}

// The status code does not decide the outcome: a 404 page fails only because its body lacks id,
// and a valid body succeeds even with status 500. An error from the transfer itself is passed on
// with its message unchanged.
TEST(VersionJson, HttpBodyKeepsTransferAndDecodingApart) {
  auto transfer = read_version_json(std::unexpected(std::string("connection reset")), 0);
  ASSERT_FALSE(transfer);
  EXPECT_EQ(transfer.error(), (ResponseError{ResponseError::Kind::Transfer, "connection reset"}));

  auto error_page = read_version_json(std::string(R"({"error": "not found"})"), 404);
  ASSERT_FALSE(error_page);
  EXPECT_EQ(error_page.error().kind, ResponseError::Kind::Decode);
  EXPECT_NE(error_page.error().message.find("missing field `id`"), std::string::npos);

  auto ok = read_version_json(std::string(R"({"id": "fabric"})"), 500);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->id, "fabric");
}

// A stream buffer whose source breaks off after a few bytes.
class BreakingBuffer : public std::streambuf {
 protected:
  // The first call exposes 8 characters, leaving out the terminating NUL, and returns the first
  // without consuming it. The next call throws, just after the opening quote of the id value, so
  // the parser is cut off in the middle of a string.
  int_type underflow() override {
    if (served_) throw std::runtime_error("archive entry is corrupt");
    served_ = true;
    setg(text_, text_, text_ + 8);
    return traits_type::to_int_type(text_[0]);
  }

 private:
  char text_[9] = "{\"id\":\n\"";
  bool served_ = false;
};

TEST(VersionJson, StreamReader) {
  std::istringstream good(read_text(testing::vendor_version("1.12.2")));
  auto v = parse_version_json_stream(good);
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->id, "1.12.2");

  std::istringstream trailing(R"({"id": "a"}  x)");
  auto bad = parse_version_json_stream(trailing);
  ASSERT_FALSE(bad);
  // Columns count from 1 and blanks are skipped: the object ends at column 11, two spaces follow,
  // and x is at 14.
  EXPECT_NE(bad.error().text().find("trailing characters at line 1 column 14"), std::string::npos);

  BreakingBuffer buffer;
  // The stream does not own its buffer, so the buffer is declared first and outlives it.
  std::istream broken(&buffer);
  auto failed = parse_version_json_stream(broken);
  ASSERT_FALSE(failed);
  // The thrown exception must come back as an error result with this prefix, not as a complaint
  // about unfinished JSON.
  EXPECT_TRUE(failed.error().text().starts_with("I/O error while reading the stream")) << failed.error().text();
}

// The two record types differ in strictness: LauncherMetaLibrariesItems accepts an empty object
// and a null url, while QuiltLibrary requires name, and one bad entry fails the whole list.
TEST(VersionJson, LoaderLibraryLists) {
  auto fabric = core::parse_json<std::vector<LauncherMetaLibrariesItems>>(R"([{}, {"name": "a:b:1", "url": null}])");
  ASSERT_TRUE(fabric) << fabric.error().text();
  EXPECT_EQ((*fabric)[0], LauncherMetaLibrariesItems{});
  EXPECT_EQ((*fabric)[1].name, "a:b:1");

  auto quilt = core::parse_json<std::vector<QuiltLibrary>>(R"([{"name": "a:b:1", "url": "u"}, {}])");
  ASSERT_FALSE(quilt);
  EXPECT_NE(quilt.error().text().find("missing field `name`"), std::string::npos);

  // The libraries of the Fabric loader's own installer metadata.
  auto installer =
      core::Json::parse(read_text(fs::path(TOVEL_TEST_DATA) / "loaders/fabric-loader-installer-0.15.11.json"));
  // The list sits inside a larger document, so it is dumped back to text for parse_json to read.
  auto common = core::parse_json<std::vector<LauncherMetaLibrariesItems>>(installer["libraries"]["common"].dump());
  ASSERT_TRUE(common) << common.error().text();
  EXPECT_EQ(common->front().name, "org.ow2.asm:asm:9.6");
  EXPECT_EQ(common->front().url, "https://maven.fabricmc.net/");

  core::OJson written;
  to_json(written, QuiltLibrary{"n", "u"});
  EXPECT_EQ(core::dump_compact(written), R"({"name":"n","url":"u"})");
}

}  // namespace
}  // namespace tovel::version
