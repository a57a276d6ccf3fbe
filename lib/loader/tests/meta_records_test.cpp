// The Fabric and Quilt list records: what a reply may leave out, what makes it
// unreadable, and what the interface gets back.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tovel/loader/meta_records.hpp"

namespace tovel::loader {
namespace {

// Default launcherMeta of `fabric_entry`: mainClass is plain text here, and the second library is
// an empty object. It has to stay readable, because the refused cases lean on it; if it failed by
// itself they would pass for the wrong reason.
const std::string kLauncherMeta =
    R"({"version":1,"libraries":{"client":[],"common":[{"name":"a:b:1","url":"https://m/"},{}],"server":[]},"mainClass":"net.Main"})";

// Splices its arguments in as raw JSON without quoting or checking them, so each has to be a
// complete JSON value. That is what lets a test pass in a repeated key or a number out of range.
std::string fabric_entry(const std::string& loader, const std::string& intermediary,
                         const std::string& meta = kLauncherMeta) {
  return R"({"loader":)" + loader + R"(,"intermediary":)" + intermediary + R"(,"launcherMeta":)" + meta + "}";
}

// mainClass is an object with the client entry alone; the server entries it leaves out come back
// as null when the record is written.
const std::string kQuiltMeta =
    R"({"version":1,"libraries":{"client":[],"common":[{"name":"a:b:1","url":"https://m/"}],"server":[]},"mainClass":{"client":"C"}})";
const std::string kQuiltLoader =
    R"({"separator":".","build":7,"maven":"org.quiltmc:quilt-loader:0.26.0","version":"0.26.0"})";

// Compares the whole written text, so it fixes key order as well as content. Keys the reply left
// out are written as null (the loader's build, the empty library's name and url), and unknown keys
// such as "extra" and "min_java_version" are dropped. mainClass is the exception: it comes back as
// received, "x" included. The build 18446744073709551615 is 2^64 - 1, the largest value the field
// must hold.
TEST(FabricRecords, ReadAndWrittenBackWithEveryKey) {
  auto text =
      "[" +
      fabric_entry(
          R"({"maven":"net.fabricmc:fabric-loader:0.15.11","version":"0.15.11","stable":true,"extra":1})",
          R"({"gameVersion":"1.20.4","separator":".","build":18446744073709551615,"maven":"i","version":"1.20.4","stable":true})",
          R"({"version":2,"libraries":{"client":[],"common":[{}],"server":[]},"mainClass":{"client":"K","x":[1]},"min_java_version":8})") +
      "]";
  auto list = core::parse_json<std::vector<FabricLoaderArtifact>>(text);
  ASSERT_TRUE(list) << list.error().text();
  core::OJson j = *list;
  EXPECT_EQ(
      j.dump(),
      R"([{"loader":{"gameVersion":null,"separator":null,"build":null,"maven":"net.fabricmc:fabric-loader:0.15.11","version":"0.15.11","stable":true},)"
      R"("intermediary":{"gameVersion":"1.20.4","separator":".","build":18446744073709551615,"maven":"i","version":"1.20.4","stable":true},)"
      R"("launcherMeta":{"version":2,"libraries":{"client":[],"common":[{"name":null,"url":null}],"server":[]},"mainClass":{"client":"K","x":[1]}}}])");
}

TEST(FabricRecords, EveryPublishedLoaderBuildReads) {
  // If the data file can't be opened, the text stays empty and the failure shows up at the parse
  // below.
  std::ifstream in(std::string(TOVEL_TEST_DATA) + "/loaders/meta-v2-loader.json");
  std::stringstream text;
  text << in.rdbuf();
  auto list = core::parse_json<std::vector<FabricArtifactVersion>>(text.str());
  ASSERT_TRUE(list) << list.error().text();
  // These values belong to the stored reply; replacing that file means updating them too.
  EXPECT_EQ(list->size(), 251u);
  EXPECT_EQ(list->front().version, "0.19.3");
  EXPECT_EQ(list->front().build, 3u);
  // An absent gameVersion leaves the optional empty and does not make the entry unreadable.
  EXPECT_FALSE(list->front().gameVersion);
}

// Each reply departs from a readable one in a single respect, so a refusal points at that respect.
// 18446744073709551616 is 2^64, one more than the build accepted in the test above. The last case
// is a readable entry without the brackets around it.
TEST(FabricRecords, RefusedReplies) {
  const std::string ok = R"({"maven":"m","version":"v","stable":false})";
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"intermediary without stable", "[" + fabric_entry(ok, R"({"maven":"m","version":"v"})") + "]"},
      {"negative build", "[" + fabric_entry(R"({"build":-1,"maven":"m","version":"v","stable":true})", ok) + "]"},
      {"fractional build", "[" + fabric_entry(R"({"build":1.5,"maven":"m","version":"v","stable":true})", ok) + "]"},
      {"build beyond 64 bits",
       "[" + fabric_entry(R"({"build":18446744073709551616,"maven":"m","version":"v","stable":true})", ok) + "]"},
      {"repeated key", "[" + fabric_entry(R"({"maven":"m","maven":"m","version":"v","stable":true})", ok) + "]"},
      {"stable as text", "[" + fabric_entry(R"({"maven":"m","version":"v","stable":"true"})", ok) + "]"},
      {"no launcherMeta", R"([{"loader":)" + ok + R"(,"intermediary":)" + ok + "}]"},
      {"key of another case", "[" + fabric_entry(R"({"Maven":"m","version":"v","stable":true})", ok) + "]"},
      {"an object, not a list", fabric_entry(ok, ok)},
  };
  // EXPECT keeps the loop going after a failure, and `what` tells which reply was wrongly
  // accepted.
  for (const auto& c : cases) {
    EXPECT_FALSE(core::parse_json<std::vector<FabricLoaderArtifact>>(c.text)) << c.what;
  }
}

// The first entry has "hashed" as null and no "intermediary" at all. Both read as empty and both
// are written as null, so the interface finds the key either way.
TEST(QuiltRecords, OptionalRecordsAndTheirAbsence) {
  auto text = R"([{"loader":)" + kQuiltLoader + R"(,"hashed":null,"launcherMeta":)" + kQuiltMeta + R"(,"x":{}},)" +
              R"({"loader":)" + kQuiltLoader +
              R"(,"hashed":{"maven":"h","version":"1"},"intermediary":{"maven":"i","version":"2"},"launcherMeta":)" +
              kQuiltMeta + "}]";
  auto list = core::parse_json<std::vector<QuiltVersion>>(text);
  ASSERT_TRUE(list) << list.error().text();
  core::OJson j = *list;
  EXPECT_TRUE(j[0]["hashed"].is_null());
  EXPECT_TRUE(j[0]["intermediary"].is_null());
  EXPECT_FALSE(j[0].contains("x"));
  EXPECT_EQ(j[1]["intermediary"].dump(), R"({"maven":"i","version":"2"})");
  EXPECT_EQ(j[0]["launcherMeta"]["mainClass"].dump(), R"({"client":"C","server":null,"serverLauncher":null})");
  EXPECT_EQ(j[0]["loader"].dump(),
            R"({"separator":".","build":7,"maven":"org.quiltmc:quilt-loader:0.26.0","version":"0.26.0"})");
}

TEST(QuiltRecords, RefusedReplies) {
  // Leaves out "hashed" and "intermediary", which a Quilt entry may lack, so a refusal comes from
  // the loader or meta passed in.
  auto entry = [](const std::string& loader, const std::string& meta = kQuiltMeta) {
    return R"([{"loader":)" + loader + R"(,"launcherMeta":)" + meta + "}]";
  };
  // Quilt is stricter than Fabric: build is required and limited to 32 bits (4294967296 is 2^32,
  // the first value too large), a library needs its url, and mainClass has to be an object.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"loader without build", entry(R"({"separator":".","maven":"m","version":"v"})")},
      {"build beyond 32 bits", entry(R"({"separator":".","build":4294967296,"maven":"m","version":"v"})")},
      {"negative build", entry(R"({"separator":".","build":-3,"maven":"m","version":"v"})")},
      {"library without url",
       entry(kQuiltLoader,
             R"({"version":1,"libraries":{"client":[],"common":[{"name":"n"}],"server":[]},"mainClass":{}})")},
      {"mainClass as text",
       entry(kQuiltLoader, R"({"version":1,"libraries":{"client":[],"common":[],"server":[]},"mainClass":"C"})")},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(core::parse_json<std::vector<QuiltVersion>>(c.text)) << c.what;
  }
}

// The loader is a number where a record belongs. Only the record's name is looked for, so the rest
// of the message may change freely.
TEST(LoaderRecords, ErrorTextsNameTheRecord) {
  auto list = core::parse_json<std::vector<QuiltVersion>>(R"([{"loader":5}])");
  ASSERT_FALSE(list);
  EXPECT_NE(list.error().text().find("struct QuiltArtifactVersion"), std::string::npos) << list.error().text();
}

}  // namespace
}  // namespace tovel::loader
