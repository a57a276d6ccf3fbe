// The vanilla game files: manifest, version JSON, download lists, log4j2.xml.

#include <gtest/gtest.h>

#include <algorithm>

#include "support.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/hash/digest.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::install {
namespace {

namespace fs = std::filesystem;
using Kind = InstallError::Kind;
using download::Checksum;

// Members are initialised in declaration order: hosts reads the vendor and dirs reads the
// temporary folder, so each must stay below what it uses. Every test gets a fresh vendor and
// folder.
class VanillaTest : public ::testing::Test {
 protected:
  std::unique_ptr<testing::FakeVendor> vendor = test::vendor_1_20_4();
  VendorHosts hosts = test::hosts_of(*vendor);
  testing::TempDir dir;
  GameDirectories dirs = game_directories(dir.path());

  // Fetches the manifest from the fake vendor on each call and returns a copy of the entry. The id
  // must be in the test manifest. EXPECT is used because ASSERT cannot be used in a function that
  // returns a value.
  VersionInfo entry(const std::string& id) {
    auto manifest = fetch_version_manifest(hosts);
    EXPECT_TRUE(manifest) << manifest.error().display();
    auto it = std::ranges::find(manifest->versions, id, &VersionInfo::id);
    EXPECT_NE(it, manifest->versions.end());
    return *it;
  }
};

TEST_F(VanillaTest, ManifestIsReadWhole) {
  auto manifest = fetch_version_manifest(hosts);
  ASSERT_TRUE(manifest);
  // This count and the release below describe the stored manifest file, so replacing that file
  // means updating them.
  EXPECT_EQ(manifest->versions.size(), 907u);
  EXPECT_EQ(manifest->latest.release, "26.2");
  // An entry is written back with all seven keys: id, type, url, time, releaseTime, sha1 and
  // complianceLevel.
  EXPECT_EQ(core::OJson(*manifest)["versions"][0].size(), 7u);

  const std::string broken[] = {
      "{\"latest\": {\"release\": \"1\", \"snapshot\": \"2\"}}",
      "{\"latest\": {\"release\": \"1\", \"snapshot\": \"2\"}, \"versions\": [{\"id\": \"a\", \"type\": \"release\", "
      "\"url\": \"u\", \"time\": \"t\", \"releaseTime\": \"r\", \"sha1\": \"s\", \"complianceLevel\": 256}]}",
      "<html>502 Bad Gateway</html>",
  };
  for (const auto& body : broken) {
    // Replaces the vendor's own manifest reply. Each body comes with status 502, and the read ends
    // in Network for the JSON bodies and the HTML page alike.
    vendor->service().on("GET", "/mc/game/version_manifest_v2.json", testing::Reply{502, body});
    auto read = fetch_version_manifest(hosts);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, Kind::Network) << body;
  }
}

TEST_F(VanillaTest, VersionJsonIsStoredAsSentUnderItsId) {
  auto resolved = fetch_version_json(entry("1.20.4"), dirs);
  ASSERT_TRUE(resolved) << resolved.error().display();
  EXPECT_EQ(resolved->id, "1.20.4");
  // The file is compared with the served text byte for byte, so parsing and writing the JSON again
  // would fail here. A missing file reads as "" and fails too.
  EXPECT_EQ(core::read_file(version_json_path(dirs.versions, "1.20.4")).value_or(""), vendor->version_text("1.20.4"));
  EXPECT_EQ(version_json_path(dirs.versions, "1.20.4"), dir.path() / "versions" / "1.20.4" / "1.20.4.json");
}

TEST_F(VanillaTest, VersionJsonMustMatchItsEntry) {
  auto info = entry("1.20.4");
  // The fake service matches on the path alone, so the base URL is cut off.
  auto path = info.url.substr(vendor->base_url().size());
  const auto& real = vendor->version_text("1.20.4");
  auto renamed = real;
  // 14 is the length of the text "id": "1.20.4" with its quotes, so exactly that pair is swapped
  // and the rest stays valid JSON.
  renamed.replace(renamed.find("\"id\": \"1.20.4\""), 14, "\"id\": \"../../x\"");

  struct Case {
    std::string body;
    std::string sha1;
    Kind kind;
  };
  // The second and third rows carry the true hash of their altered body, so they pass the checksum
  // and are refused by the later checks. The first row adds a space, which is still valid JSON, so
  // only the hash can refuse it.
  auto sha1_of = [](const std::string& s) {
    hash::Hasher h(Checksum::Algorithm::Sha1);
    h.update(s);
    return h.finish_hex();
  };
  const Case cases[] = {
      {real + " ", info.sha1, Kind::ChecksumMissmatch},             // changed in transit
      {renamed, sha1_of(renamed), Kind::ResolveVersionJsonFailed},  // an id that is not the entry's
      {"not json", sha1_of("not json"), Kind::ResolveVersionJsonFailed},
  };
  for (const auto& c : cases) {
    vendor->service().on("GET", path, testing::Reply{200, c.body});
    auto i = info;
    i.sha1 = c.sha1;
    auto resolved = fetch_version_json(i, dirs);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().kind, c.kind) << c.body.substr(0, 40);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "x"));
  // Not even the versions folder is made: a version JSON is checked in full before anything is
  // written.
  EXPECT_FALSE(fs::exists(dirs.versions));
}

TEST_F(VanillaTest, DownloadListOfClientLibrariesAndAssets) {
  auto resolved = fetch_version_json(entry("1.20.4"), dirs);
  ASSERT_TRUE(resolved);
  auto client = client_download_task(*resolved, dirs, hosts);
  ASSERT_TRUE(client);
  const auto& sha1 = resolved->downloads.at("client").sha1;
  // The URL lies on the data host passed in, with the jar's sha1 in its path, and the jar is saved
  // beside the version JSON under the version id.
  EXPECT_EQ(client->url, vendor->data_url() + "/v1/objects/" + sha1 + "/client.jar");
  EXPECT_EQ(client->file, dirs.versions / "1.20.4" / "1.20.4.jar");
  EXPECT_EQ(client->checksum, Checksum::sha1(sha1));

  auto libraries = library_download_tasks(dirs, resolved->libraries);
  ASSERT_EQ(libraries.size(), resolved->libraries.size());
  EXPECT_EQ(libraries[0].file, dirs.libraries / resolved->libraries[0].path);
  EXPECT_EQ(libraries[0].task_type, download::DownloadTaskType::Libraries);

  auto assets = asset_download_tasks(dirs, *resolved->asset_index, hosts);
  ASSERT_TRUE(assets);
  // Objects that share a hash are not merged; each name gives a task of its own.
  ASSERT_EQ(assets->size(), 24u + 1 + 1);  // objects, one named twice, the index
  // The index is the last task, after the objects.
  EXPECT_EQ(assets->back().file, dirs.assets / "indexes" / "12.json");
  EXPECT_EQ(assets->back().checksum, Checksum::sha1(*resolved->asset_index->sha1));
  const auto& object = assets->front();
  auto hash = object.checksum.hex;
  // Objects are grouped by the first two hex digits of their hash: a hash starting "ab12" lies
  // under "ab/ab12...", both on the host and on disk.
  EXPECT_EQ(object.url, vendor->assets_url() + "/" + hash.substr(0, 2) + "/" + hash);
  EXPECT_EQ(object.file, dirs.assets / "objects" / hash.substr(0, 2) / hash);

  auto no_client = *resolved;
  no_client.downloads.erase("client");
  auto refused = client_download_task(no_client, dirs, hosts);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), InstallError::invalid_version_json("client"));

  // An index that is not the one the version names is refused before use.
  auto index = *resolved->asset_index;
  // An empty object list is well formed and would be accepted by itself, so the checksum is what
  // refuses this reply.
  vendor->service().on("GET", index.url.substr(vendor->base_url().size()), testing::Reply{200, "{\"objects\": {}}"});
  auto changed = asset_download_tasks(dirs, index, hosts);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().kind, Kind::ChecksumMissmatch);
}

TEST_F(VanillaTest, AssetIndexForms) {
  // No sha1 is given for this index, which is why its own task ends up with Checksum::none below.
  version::AssetIndex index{10, "http://h/12.json", "12", 0, std::nullopt};
  const std::string hash(40, 'a');
  struct Case {
    std::string text;
    std::optional<std::size_t> tasks;  // none: JsonParse
  };
  // The count is one task per named object plus one for the index, so an empty list gives 1 and
  // two names with the same hash give 3. Unknown keys are skipped. A hash must be 40 hex digits,
  // since it becomes part of a path, and a size must be present and not negative.
  const Case cases[] = {
      {R"({"objects": {}})", 1},
      {R"({"objects": {"a": {"hash": ")" + hash + R"(", "size": 1}, "b": {"hash": ")" + hash + R"(", "size": 1}}})", 3},
      {R"({"objects": {"a": {"hash": ")" + hash + R"(", "size": 1, "extra": true}}, "other": 1})", 2},
      {R"({"objects": {"a": {"hash": "../../../../etc/passwd", "size": 1}}})", std::nullopt},
      {R"({"objects": {"a": {"hash": "a", "size": 1}}})", std::nullopt},
      {R"({"objects": {"a": {"hash": ")" + std::string(40, 'g') + R"(", "size": 1}}})", std::nullopt},
      {R"({"objects": {"a": {"hash": ")" + hash + R"("}}})", std::nullopt},
      {R"({"objects": {"a": {"hash": ")" + hash + R"(", "size": -1}}})", std::nullopt},
      {R"({"objects": []})", std::nullopt},
      {R"({"files": {}})", std::nullopt},
      {R"([1, 2])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto tasks = asset_tasks_from_index(dirs, index, c.text, hosts);
    if (c.tasks) {
      ASSERT_TRUE(tasks) << tasks.error().display();
      EXPECT_EQ(tasks->size(), *c.tasks);
      EXPECT_EQ(tasks->back().checksum, Checksum::none());
      // Normalising resolves any ".." first, so a path that climbs out of the temporary folder
      // would no longer start with it.
      for (const auto& t : *tasks) EXPECT_EQ(t.file.lexically_normal().string().find(dir.path().string()), 0u);
    } else {
      ASSERT_FALSE(tasks);
      EXPECT_EQ(tasks.error().kind, Kind::JsonParse);
    }
  }
  // The index id becomes a file name as well, so it is refused even when there are no objects.
  index.id = "../12";
  EXPECT_FALSE(asset_tasks_from_index(dirs, index, R"({"objects": {}})", hosts));
}

TEST_F(VanillaTest, LoggingConfigIsTheFixedText) {
  EXPECT_EQ(kLoggingConfig.size(), 1108u);
  // Equal counts of both characters, with the ending checked below, hold the text to CRLF line
  // ends; an editor that converts them would break this.
  EXPECT_EQ(std::ranges::count(kLoggingConfig, '\n'), 27);
  EXPECT_EQ(std::ranges::count(kLoggingConfig, '\r'), 27);
  EXPECT_TRUE(kLoggingConfig.ends_with("</Configuration>\r\n"));
  ASSERT_TRUE(write_logging_config(dirs, "1.20.4"));
  // The second write must succeed over the existing file.
  ASSERT_TRUE(write_logging_config(dirs, "1.20.4"));
  EXPECT_EQ(core::read_file(dirs.versions / "1.20.4" / "log4j2.xml").value_or(""), kLoggingConfig);
  // One entry in the folder means that neither write left a temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dirs.versions / "1.20.4"), fs::directory_iterator()), 1);
  // The version id names a folder, so ".." is refused.
  EXPECT_FALSE(write_logging_config(dirs, ".."));
}

}  // namespace
}  // namespace tovel::install
