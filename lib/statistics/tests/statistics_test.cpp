/*
 * Runs the statistics code on real files, in temporary folders and in a data root set up for the
 * test process. The tests cover the exact written text, the accepted and refused JSON shapes, what
 * an append does with an unreadable file, and the two commands called through the plugin. Times
 * and UUIDs are passed in as fixed values, so the expected results are exact.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tovel/core/atomic_file.hpp"
#include "tovel/statistics/plugin.hpp"
#include "tovel/statistics/statistics.hpp"
#include "tovel/testing/plugin_harness.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::statistics {
namespace {

namespace fs = std::filesystem;
using account::AccountKind;

// Registered during static initialisation, so the data root is set up before any test or fixture
// asks for it. GoogleTest owns the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::ProcessDataRoot);

const auto kUuidA = *core::Uuid::parse("0123456789abcdef0123456789abcdef");
const auto kUuidB = *core::Uuid::parse("fedcba98-7654-3210-fedc-ba9876543210");

account::Account offline(core::Uuid id) { return account::OfflineAccount{"Steve", id, {}}; }

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// read. Binary mode keeps line ends as given.
void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

TEST(Statistics, AppendWritesThePrettyFormAndKeepsOrder) {
  testing::TempDir dir;
  auto file = statistics_path(dir.path());
  ASSERT_TRUE(append_launch_statistics(file, offline(kUuidA), "inst", 100));
  // Comparing the whole text pins the indentation, the key order, the hyphenated UUID and the
  // missing final line end.
  EXPECT_EQ(*core::read_file(file),
            "[\n  {\n    \"profile\": {\n      \"Offline\": \"01234567-89ab-cdef-0123-456789abcdef\"\n    },\n"
            "    \"instance_id\": \"inst\",\n    \"launch_at_unix_secs\": 100\n  }\n]");
  ASSERT_TRUE(append_launch_statistics(file, offline(kUuidA), "inst", 200));
  auto entries = read_statistics(file);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].launch_at_unix_secs, 100u);
  EXPECT_EQ((*entries)[1].launch_at_unix_secs, 200u);
}

TEST(Statistics, YggdrasilEntriesCarryTheIdentifierNotTheProfileId) {
  // The two ids differ, so the result shows which one was taken.
  account::YggdrasilAccount y;
  y.identifier = kUuidA;
  y.profile.id = kUuidB;
  EXPECT_EQ(profile_of(y), (StatisticsProfile{AccountKind::Yggdrasil, kUuidA}));
}

TEST(Statistics, ReaderForms) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::size_t> count;  // nullopt: JsonParse
  };
  // The second row mixes both accepted entry forms: an array of values in field order, and an
  // object with its keys shuffled and one extra. Together they count as 2.
  const Case cases[] = {
      {"empty array", "[]", 0},
      {"entry as array, unknown keys ignored",
       R"([[{"Microsoft":"0123456789abcdef0123456789abcdef"},"i",1],
           {"launch_at_unix_secs":2,"extra":true,"instance_id":"j","profile":{"Offline":"fedcba98-7654-3210-fedc-ba9876543210"}}])",
       2},
      {"unknown kind",
       R"([{"profile":{"Mojang":"0123456789abcdef0123456789abcdef"},"instance_id":"i","launch_at_unix_secs":1}])",
       std::nullopt},
      {"two kinds in one profile",
       R"([{"profile":{"Offline":"0123456789abcdef0123456789abcdef","Microsoft":"0123456789abcdef0123456789abcdef"},"instance_id":"i","launch_at_unix_secs":1}])",
       std::nullopt},
      {"negative time",
       R"([{"profile":{"Offline":"0123456789abcdef0123456789abcdef"},"instance_id":"i","launch_at_unix_secs":-1}])",
       std::nullopt},
      {"truncated", "[{", std::nullopt},
      {"empty file", "", std::nullopt},
      {"object instead of array", "{}", std::nullopt},
  };
  testing::TempDir dir;
  auto file = statistics_path(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(file, c.text);
    auto r = read_statistics(file);
    if (c.count) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->size(), *c.count);
    } else {
      ASSERT_FALSE(r);
      // These files can all be read, even the empty one, so the failure must be JsonParse and not
      // Io.
      EXPECT_EQ(r.error().kind, StatisticsError::Kind::JsonParse);
    }
  }
}

TEST(Statistics, HostileFilesAreIoErrorsAndAreKeptAsideOnAppend) {
  testing::TempDir dir;
  auto file = statistics_path(dir.path());
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  // Beyond broken JSON, these put things at the path that a plain read could hang on or never
  // finish: a FIFO with no writer and a device without an end.
  const Case cases[] = {
      {"malformed", [&] { write(file, "[{\"profile\":"); }},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"folder", [&] { fs::create_directory(file); }},
      {"link to a device", [&] { fs::create_symlink("/dev/zero", file); }},
  };
  std::uint64_t now = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    EXPECT_FALSE(read_statistics(file));
    // The time goes up by one per case, giving the kept files the distinct names .broken-1001 to
    // .broken-1004 in the shared folder.
    ASSERT_TRUE(append_launch_statistics(file, offline(kUuidA), "i", ++now));
    auto after = read_statistics(file);
    ASSERT_TRUE(after);
    // One entry means the append started a fresh list.
    EXPECT_EQ(after->size(), 1u);
    auto aside = file;
    aside += ".broken-" + std::to_string(now);
    // Checks the moved name itself, so the link counts without following it to the device.
    EXPECT_TRUE(fs::exists(fs::symlink_status(aside)));
    // Clears the path, since the next case could not create its FIFO, folder or link over an
    // existing file.
    fs::remove(file);
  }
  auto missing = read_statistics(file);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, StatisticsError::Kind::Io);
}

// The plugin and the test's own appends both use the process data root, so the commands see what
// the test writes.
class StatisticsPlugin : public ::testing::Test {
 protected:
  testing::RecordingApp app;
  core::Plugin plugin = make_plugin();
  fs::path file = statistics_path(folder::data_location().root);
};

TEST_F(StatisticsPlugin, ByProfileKeepsOnlyTheSameKindAndUuid) {
  fs::create_directories(file.parent_path());
  // Removes any earlier file, so the first call meets a missing one; that must be an Io error and
  // not an empty list.
  fs::remove(file);
  auto missing = testing::call_command(plugin, app, "cmd_get_statistics");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error()["kind"], "Io");

  account::MicrosoftAccount ms;
  ms.profile.uuid = kUuidA;
  account::YggdrasilAccount y;
  y.identifier = kUuidA;
  y.profile.id = kUuidB;
  // UUID A appears under all three kinds and Offline also under UUID B, so a filter that compared
  // just one of the two would let wrong entries through.
  ASSERT_TRUE(append_launch_statistics(file, offline(kUuidA), "a", 1));
  ASSERT_TRUE(append_launch_statistics(file, ms, "b", 2));
  ASSERT_TRUE(append_launch_statistics(file, y, "c", 3));
  ASSERT_TRUE(append_launch_statistics(file, offline(kUuidB), "d", 4));
  ASSERT_TRUE(append_launch_statistics(file, offline(kUuidA), "e", 5));

  auto all = testing::call_command(plugin, app, "cmd_get_statistics");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 5u);

  // Joins the instance ids of the answer into one string, which checks both the selection and its
  // order: launches 1 and 5 give "ae".
  auto ids = [&](core::Json profile) {
    auto r = testing::call_command(plugin, app, "cmd_get_statistics_by_profile", {{"profile", profile}});
    EXPECT_TRUE(r);
    std::string out;
    for (const auto& e : *r) out += e["instance_id"].get<std::string>();
    return out;
  };
  EXPECT_EQ(ids({{"Offline", kUuidA.hyphenated()}}), "ae");
  // The form without hyphens must match too, because the comparison is made on parsed UUIDs.
  EXPECT_EQ(ids({{"Microsoft", kUuidA.simple()}}), "b");
  EXPECT_EQ(ids({{"Yggdrasil", kUuidA.hyphenated()}}), "c");
  // UUID B is the Yggdrasil account's game profile id, which is not recorded; the one entry that
  // has B is Offline.
  EXPECT_EQ(ids({{"Yggdrasil", kUuidB.hyphenated()}}), "");
  // A bare kind name is not an object, so the argument is refused.
  auto bad = testing::call_command(plugin, app, "cmd_get_statistics_by_profile", {{"profile", "Offline"}});
  EXPECT_FALSE(bad);
}

}  // namespace
}  // namespace tovel::statistics
