// Fabric and Quilt installs against a fake metadata service, and the shared
// installer download against a fake Maven repository.

#include <gtest/gtest.h>

#include "support.hpp"
#include "tovel/testing/log_recorder.hpp"
#include "tovel/version/version.hpp"

namespace tovel::loader {
namespace {

using testing::Reply;

// Installs a Fabric profile, checks the file it leaves, then resolves that file as a launch would.
// The served profile carries a key the version model doesn't know, which shows that the saved text
// is written from the model and is not a copy of the reply.
TEST(ProfileInstall, FabricProfileSavedThroughTheVersionModelAndResolves) {
  test::LoaderFixture f;
  auto ctx = f.context();
  auto profile = test::data_file("fabric-loader-0.15.11-1.20.4.json");
  auto with_extra = profile;
  // Placed right after the first brace, so the trailing comma keeps the JSON valid.
  with_extra.insert(with_extra.find('{') + 1, R"("unknownToTheModel": [1],)");
  f.service.on("GET", "/fabric/v2/versions/loader/1.20.4/0.15.11/profile/json", Reply{200, with_extra});
  testing::LogRecorder log("install::fabric");

  // The second round installs over the file of the first: it must succeed again and log its own
  // line, hence two equal lines below.
  for (int i = 0; i < 2; ++i) {
    auto done = install_fabric("1.20.4", "0.15.11", ctx);
    ASSERT_TRUE(done) << done.error().display();
  }
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"INFO Saving version metadata file", "INFO Saving version metadata file"}));
  auto saved =
      test::read_text(ctx.dirs.versions / "fabric-loader-0.15.11-1.20.4" / "fabric-loader-0.15.11-1.20.4.json");
  // The expected text comes from the profile without the extra key, so the two match only if that
  // key was dropped and nothing else changed.
  EXPECT_EQ(saved, version::serialize_version_json(*version::parse_version_json(profile)));
  EXPECT_EQ(saved.find("unknownToTheModel"), std::string::npos);

  // The Fabric profile builds on the game's own version, so the JSON of 1.20.4 is put in the
  // versions directory before resolving.
  std::filesystem::create_directories(ctx.dirs.versions / "1.20.4");
  ASSERT_TRUE(
      core::write_file_atomic(ctx.dirs.versions / "1.20.4" / "1.20.4.json", test::data_file("vendor/1.20.4.json")));
  auto resolved = version::resolve_version(*version::parse_version_json(saved), ctx.dirs);
  ASSERT_TRUE(resolved) << resolved.error().text();
  // The main class is the one from the Fabric profile, not the game's.
  EXPECT_EQ(resolved->main_class.value_or(""), "net.fabricmc.loader.impl.launch.knot.KnotClient");
}

// The fixture creates the root and temp directories but not the versions directory, so its mere
// existence after a failed install would show that something was written.
TEST(ProfileInstall, QuiltFailuresWriteNothing) {
  test::LoaderFixture f;
  auto ctx = f.context();
  auto fabric_profile = test::data_file("fabric-loader-0.15.11-1.20.4.json");
  struct Case {
    const char* what;
    Reply reply;
    LoaderError::Kind kind;
  } cases[] = {
      {"error page", Reply{404, "Not Found", {}, "text/plain"}, LoaderError::Kind::Network},
      {"a profile for another version", Reply{200, fabric_profile}, LoaderError::Kind::InvalidVersionJson},
  };
  testing::LogRecorder log("install::fabric");
  for (auto& c : cases) {
    // Registering the same path again replaces the reply of the previous case.
    f.service.on("GET", "/quilt/v3/versions/loader/1.20.4/0.26.0/profile/json", c.reply);
    auto done = install_quilt("1.20.4", "0.26.0", ctx);
    ASSERT_FALSE(done) << c.what;
    EXPECT_EQ(done.error().kind, c.kind) << c.what;
    EXPECT_FALSE(std::filesystem::exists(ctx.dirs.versions)) << c.what;
  }
  // Checked before the successful install below, so it speaks for the two failures alone.
  EXPECT_TRUE(log.lines().empty());

  auto quilt_profile = fabric_profile;
  // 28 is the length of "fabric-loader-0.15.11-1.20.4". Only the first occurrence is renamed and
  // the rest stays Fabric's content, yet the install succeeds: the name decides whether a profile
  // belongs to the requested version.
  quilt_profile.replace(quilt_profile.find("fabric-loader-0.15.11-1.20.4"), 28, "quilt-loader-0.26.0-1.20.4");
  f.service.on("GET", "/quilt/v3/versions/loader/1.20.4/0.26.0/profile/json", Reply{200, quilt_profile});
  ASSERT_TRUE(install_quilt("1.20.4", "0.26.0", ctx));
  EXPECT_TRUE(
      std::filesystem::exists(ctx.dirs.versions / "quilt-loader-0.26.0-1.20.4" / "quilt-loader-0.26.0-1.20.4.json"));
}

// The installer is accepted only against the digest served beside it under the same URL plus
// ".sha1". Surrounding white space and upper-case digits are tolerated; a missing file, other text
// or 39 digits instead of 40 count as no digest, and the download then fails.
TEST(InstallerDownload, PublishedDigestRequired) {
  const std::string jar = "PK fake installer bytes";
  const std::string digest = test::sha1_hex(jar);
  struct Case {
    const char* what;
    Reply sha1;
    bool downloads;
  } cases[] = {
      {"digest and line break", Reply{200, digest + "\n", {}, "text/plain"}, true},
      {"upper-case digest",
       Reply{200,
             "  " +
                 [&] {
                   auto d = digest;
                   for (auto& c : d) c = std::toupper(c);
                   return d;
                 }(),
             {},
             "text/plain"},
       true},
      {"no digest file", Reply{404, "", {}, "text/plain"}, false},
      {"not a digest", Reply{200, "<html>", {}, "text/html"}, false},
      {"a digest of 39 digits", Reply{200, digest.substr(1), {}, "text/plain"}, false},
  };
  for (auto& c : cases) {
    // A new fixture for each case, so the progress events of one don't show up in the next.
    test::LoaderFixture f;
    auto ctx = f.context();
    const std::string url = f.service.base_url() + "/forge/x-installer.jar";
    f.service.on("GET", "/forge/x-installer.jar", Reply{200, jar, {}, "application/java-archive"});
    f.service.on("GET", "/forge/x-installer.jar.sha1", c.sha1);
    auto target = ctx.temp / "sub" / "x.jar";
    std::filesystem::create_directories(target.parent_path());
    // A file already at the target must not pass for the installer; a successful download replaces
    // it.
    ASSERT_TRUE(core::write_file_atomic(target, "stale part of an earlier attempt"));
    // Algorithm::None is how `fetch_maven_sha1` says that it found no usable digest.
    EXPECT_EQ(fetch_maven_sha1(url).algorithm != download::Checksum::Algorithm::None, c.downloads) << c.what;
    auto done = download_installer(url, target, ctx);
    EXPECT_EQ(done.has_value(), c.downloads) << c.what;
    if (c.downloads) {
      EXPECT_EQ(test::read_text(target), jar) << c.what;
      EXPECT_EQ(f.progress.get(), std::vector<std::string>{"download:installer"});
    } else {
      // A digest that can't be had is reported with the same kind as bytes that don't match it.
      EXPECT_EQ(done.error().kind, LoaderError::Kind::ChecksumMissmatch) << c.what;
    }
  }
}

TEST(InstallerDownload, WrongBytesAreNotKept) {
  test::LoaderFixture f;
  auto ctx = f.context();
  f.service.on("GET", "/forge/y.jar", Reply{200, "tampered", {}, "application/java-archive"});
  // The digest is well formed but belongs to other bytes, so the failure comes from the comparison
  // and not from reading the digest.
  f.service.on("GET", "/forge/y.jar.sha1", Reply{200, test::sha1_hex("genuine"), {}, "text/plain"});
  auto done = download_installer(f.service.base_url() + "/forge/y.jar", ctx.temp / "y.jar", ctx);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, LoaderError::Kind::ChecksumMissmatch);
  EXPECT_FALSE(std::filesystem::exists(ctx.temp / "y.jar"));
}

}  // namespace
}  // namespace tovel::loader
