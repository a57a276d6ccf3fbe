// Forge and NeoForge installs with the real JDK, the launcher's bootstrappers
// and fake installers served with their digests by a fake Maven repository.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "fake_installers.hpp"
#include "tovel/core/json.hpp"
#include "tovel/testing/log_recorder.hpp"
#include "tovel/version/version.hpp"

namespace tovel::loader {
namespace {

using testing::Reply;

// Gives each test its own folders, its own fake service and a context that runs the real Java.
// Tests publish a scripted installer, run an install and then look at the saved version, the
// progress events and the temporary folder.
struct ForgeFixture : test::LoaderFixture {
  LoaderContext ctx = context(test::java());

  // Serves a scripted fake installer where the repository keeps `path`.
  void publish(const std::string& kind, const std::string& path, const std::map<std::string, std::string>& entries) {
    // The same file is reused for each call; the reply holds the bytes read from it, so publishing
    // again does not change earlier replies.
    auto jar = dir.path() / "published.jar";
    test::make_installer(kind, jar, entries);
    auto bytes = test::read_text(jar);
    service.on("GET", path, Reply{200, bytes, {}, "application/java-archive"});
    // The digest comes from the very bytes served, so the download check passes unless a test
    // replaces this reply.
    service.on("GET", path + ".sha1", Reply{200, test::sha1_hex(bytes), {}, "text/plain"});
  }
  void publish_forge(const std::string& kind, const std::string& mc, const std::string& v,
                     const std::map<std::string, std::string>& entries) {
    // The repository names both the folder and the jar by game and loader together, such as
    // "1.20.1-47.2.0".
    auto both = mc + "-" + v;
    publish(kind, "/forge/net/minecraftforge/forge/" + both + "/forge-" + both + "-installer.jar", entries);
  }
  void publish_neoforge(const std::string& v, const std::map<std::string, std::string>& entries) {
    publish("neoforge", "/neoforge/releases/net/neoforged/neoforge/" + v + "/neoforge-" + v + "-installer.jar",
            entries);
  }
  // The folder and the file share the id, the layout in which the launcher looks for a version.
  std::filesystem::path version_file(const std::string& id) const { return ctx.dirs.versions / id / (id + ".json"); }
  bool temp_is_empty() const { return std::filesystem::is_empty(ctx.temp); }
  // Progress events of other kinds are skipped, and the five characters of "line:" are cut off the
  // rest.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const auto& e : progress.get()) {
      if (e.starts_with("line:")) out.push_back(e.substr(5));
    }
    return out;
  }
};

TEST(ForgeInstall, CurrentInstallerRunsThroughTheDriver) {
  ForgeFixture f;
  const std::string long_line(250, 'x');
  // The scripted lines hold outer spaces, an empty line and a text of 250 characters. The
  // expectation below shows that lines are trimmed, empty ones dropped and long ones reported in
  // full.
  f.publish_forge("modern", "1.20.1", "47.2.0",
                  {{"fake/version.json", test::data_file("loaders/forge-1.20.1-47.2.0.json")},
                   {"fake/lines.txt", "  Extracting libraries  \n\n" + long_line}});
  testing::LogRecorder log("install::forge");
  auto done = install_forge("1.20.1", "47.2.0", f.ctx);
  ASSERT_TRUE(done) << done.error().display();
  auto saved = version::parse_version_json(test::read_text(f.version_file("1.20.1-forge-47.2.0")));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->inheritsFrom.value_or(""), "1.20.1");
  EXPECT_EQ(f.lines(), (std::vector<std::string>{"Extracting libraries", long_line}));
  auto url = f.service.base_url() + "/forge/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar";
  auto info = log.lines();
  // Debug lines are taken out so that the remaining messages can be compared exactly and in order.
  std::erase_if(info, [](const std::string& l) { return l.starts_with("DEBUG"); });
  EXPECT_EQ(info,
            (std::vector<std::string>{"INFO Start downloading the forge installer", "INFO The installer url is: " + url,
                                      "INFO Downloaded forge installer", "INFO Trying Morvane forge installer driver",
                                      "INFO Successfully ran the forge installer"}));
  EXPECT_TRUE(f.temp_is_empty()) << "installer and bootstrapper removed";
}

// The legacy installer makes the first attempt fail, so the install has to succeed through the
// second one.
TEST(ForgeInstall, OlderInstallerFallsBackToTheBootstrapperUnderTheLaunchId) {
  ForgeFixture f;
  f.publish_forge("legacy", "1.12.2", "14.23.5.2859",
                  {{"install_profile.json", test::data_file("loaders/forge-1.7.10-10.13.4.1614-install_profile.json")},
                   {"fake/version.json", test::data_file("loaders/forge-1.12.2-14.23.5.2859.json")}});
  testing::LogRecorder log("install::forge");
  auto done = install_forge("1.12.2", "14.23.5.2859", f.ctx);
  ASSERT_TRUE(done) << done.error().display();
  auto lines = log.lines();
  // Exactly one error: the failed first attempt is logged, but it does not fail the install.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR Failed to run forge installer"), 1);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "INFO Trying Morvane forge install bootstrapper"), lines.end());

  const std::string id = "1.12.2-forge-14.23.5.2859";
  auto saved = version::parse_version_json(test::read_text(f.version_file(id)));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->id, id);
  // The saved version builds on the plain game version, so that one must be on disk before it can
  // be resolved. Resolving shows that the result could be launched, not just that a file exists.
  std::filesystem::create_directories(f.ctx.dirs.versions / "1.12.2");
  ASSERT_TRUE(core::write_file_atomic(f.version_file("1.12.2"), test::data_file("vendor/1.12.2.json")));
  auto resolved = version::resolve_version(*saved, f.ctx.dirs);
  ASSERT_TRUE(resolved) << resolved.error().text();
  EXPECT_EQ(resolved->main_class.value_or(""), "net.minecraft.launchwrapper.Launch");
  EXPECT_TRUE(f.temp_is_empty());
}

TEST(ForgeInstall, FailuresOfEitherKind) {
  ForgeFixture f;
  // Neither attempt succeeds: the lines are not exactly "true" and the installer says false.
  f.publish_forge("modern", "1.20.1", "47.2.1", {{"fake/lines.txt", "true.\nTRUE\n"}, {"fake/result.txt", "false"}});
  testing::LogRecorder log("install::forge");
  auto both_failed = install_forge("1.20.1", "47.2.1", f.ctx);
  ASSERT_FALSE(both_failed);
  EXPECT_EQ(both_failed.error().kind, LoaderError::Kind::ForgeInstallerFailed);
  auto lines = log.lines();
  // One error for each of the two attempts.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR Failed to run forge installer"), 2);
  EXPECT_TRUE(f.temp_is_empty());

  // Java cannot start: the second bootstrapper is not tried.
  log.clear();
  // A changed copy of the context; f.ctx keeps the working Java for the steps that follow.
  auto no_java = f.ctx;
  no_java.java = f.dir.path() / "no-java-here";
  auto not_started = install_forge("1.20.1", "47.2.1", no_java);
  ASSERT_FALSE(not_started);
  // A process that cannot start is an Io error, kept apart from an installer that ran and failed.
  EXPECT_EQ(not_started.error().kind, LoaderError::Kind::Io);
  lines = log.lines();
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "INFO Trying Morvane forge install bootstrapper"), lines.end());

  // No published digest: nothing runs.
  f.service.on("GET", "/forge/net/minecraftforge/forge/1.20.1-47.2.1/forge-1.20.1-47.2.1-installer.jar.sha1",
               Reply{404, ""});
  auto unchecked = install_forge("1.20.1", "47.2.1", f.ctx);
  ASSERT_FALSE(unchecked);
  EXPECT_EQ(unchecked.error().kind, LoaderError::Kind::ChecksumMissmatch);

  // A version that would step out of the temporary folder or name another id.
  auto climbing = install_forge("1.20.1", "../47", f.ctx);
  ASSERT_FALSE(climbing);
  EXPECT_EQ(climbing.error().kind, LoaderError::Kind::InvalidForgeVersion);
}

TEST(ForgeInstall, LibrariesOfTheInstallerFetchedAhead) {
  ForgeFixture f;
  const std::string library = "library bytes";
  f.service.on("GET", "/libs/org/example/lib/1.0/lib-1.0.jar", Reply{200, library, {}, "application/java-archive"});
  // The installer's version.json names one library with its address, digest and size; 13 is the
  // length of "library bytes".
  auto version_json =
      R"({"id":"x","libraries":[{"name":"org.example:lib:1.0","downloads":{"artifact":{"path":"org/example/lib/1.0/lib-1.0.jar","url":")" +
      f.service.base_url() + R"(/libs/org/example/lib/1.0/lib-1.0.jar","sha1":")" + test::sha1_hex(library) +
      R"(","size":13}}}]})";
  f.publish_forge("modern", "1.20.1", "47.2.2", {{"version.json", version_json}});
  ASSERT_TRUE(install_forge("1.20.1", "47.2.2", f.ctx));
  // The fake installer is not scripted to write this file, so its presence comes from the
  // launcher's own download, as the event below confirms.
  EXPECT_EQ(test::read_text(f.ctx.dirs.libraries / "org/example/lib/1.0/lib-1.0.jar"), library);
  auto events = f.progress.get();
  EXPECT_NE(std::find(events.begin(), events.end(), "download:prefetch"), events.end());
}

TEST(ForgeInstall, LibrariesWithoutAnAddressAreLeftToTheInstaller) {
  // A real profile: its first library is the Forge jar itself with an empty
  // `url`, which the installer makes. The others are served here, so every
  // address is pointed at the fake with bytes of its own.
  ForgeFixture f;
  auto profile = core::Json::parse(test::data_file("loaders/forge-1.12.2-14.23.5.2859.json"));
  std::string made_by_installer;
  std::map<std::string, std::string> served;  // path under libraries/ to bytes
  // Goes by reference, since the address, digest and size are rewritten inside the profile that is
  // published below.
  for (auto& library : profile["libraries"]) {
    auto& artifact = library["downloads"]["artifact"];
    const auto path = artifact["path"].get<std::string>();
    if (artifact["url"].get<std::string>().empty()) {
      made_by_installer = path;
      // This entry keeps its empty address and is not served, so any attempt to fetch it would
      // have nothing to ask for.
      continue;
    }
    const std::string bytes = "bytes of " + library["name"].get<std::string>();
    artifact["url"] = f.service.base_url() + "/libs/" + path;
    // Digest and size have to be replaced along with the address, as the real ones describe other
    // bytes than those served here.
    artifact["sha1"] = test::sha1_hex(bytes);
    artifact["size"] = bytes.size();
    f.service.on("GET", "/libs/" + path, Reply{200, bytes, {}, "application/java-archive"});
    served.emplace(path, bytes);
  }
  // These two checks keep the test from passing emptily: the profile must hold a library without
  // an address, and enough others for the loop below to mean something.
  ASSERT_FALSE(made_by_installer.empty());
  ASSERT_GT(served.size(), 20u);
  f.publish_forge("modern", "1.12.2", "14.23.5.2859", {{"version.json", profile.dump()}});
  ASSERT_TRUE(install_forge("1.12.2", "14.23.5.2859", f.ctx));
  for (const auto& [path, bytes] : served) EXPECT_EQ(test::read_text(f.ctx.dirs.libraries / path), bytes) << path;
  // The fake installer does not make this jar, so its absence shows that the launcher left it
  // alone and still finished the install.
  EXPECT_FALSE(std::filesystem::exists(f.ctx.dirs.libraries / made_by_installer));
}

TEST(ForgeInstall, CancelKillsTheInstaller) {
  ForgeFixture f;
  // Scripts a long pause, so the installer is still running when the stop is requested.
  f.publish_forge("modern", "1.20.1", "47.2.3", {{"fake/pause.txt", "60000"}});
  std::stop_source stop;
  f.ctx.stop = stop.get_token();
  // Declared after the stop source, so the thread is joined before the source it refers to is
  // destroyed.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    stop.request_stop();
  });
  auto started = std::chrono::steady_clock::now();
  auto done = install_forge("1.20.1", "47.2.3", f.ctx);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, LoaderError::Kind::Aborted);
  // The stop comes after 2 seconds; the wide limit leaves room for a slow machine while still
  // showing that the pause was cut short.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST(NeoforgeInstall, SuccessLineAndExitCodeDecide) {
  // The two signs are varied separately: only the case with both the success text and exit code 0
  // may succeed.
  struct Case {
    const char* what;
    std::string lines;
    std::string exit;
    bool succeeds;
  } cases[] = {
      {"success line inside a longer one", "Downloading\nINFO: Successfully installed client into launcher.\n", "0",
       true},
      {"success line but exit code 1", "Successfully installed client into launcher\n", "1", false},
      {"exit 0 without the success line", "Downloading\n", "0", false},
  };
  for (auto& c : cases) {
    // A new fixture for each case, so a version file or progress line from one cannot satisfy the
    // next.
    ForgeFixture f;
    f.publish_neoforge("21.1.77", {{"fake/version.json", test::data_file("loaders/neoforge-21.1.77.json")},
                                   {"fake/lines.txt", c.lines},
                                   {"fake/exit.txt", c.exit}});
    testing::LogRecorder log("install::neoforge");
    auto done = install_neoforge("21.1.77", f.ctx);
    EXPECT_EQ(done.has_value(), c.succeeds) << c.what;
    if (!c.succeeds) {
      EXPECT_EQ(done.error().kind, LoaderError::Kind::NeoforgeInstallerFailed) << c.what;
      // The last line must be the error, so nothing is logged after the failure has been reported.
      EXPECT_EQ(log.lines().back(), "ERROR Failed to ran neoforge installer") << c.what;
    } else {
      EXPECT_TRUE(std::filesystem::exists(f.version_file("neoforge-21.1.77"))) << c.what;
      // The success line is used up as the sign of success and is not passed on as progress, so
      // only "Downloading" remains.
      EXPECT_EQ(f.lines(), std::vector<std::string>{"Downloading"}) << c.what;
    }
    // Holds for failed runs as well, as the installer is removed whatever the outcome.
    EXPECT_TRUE(f.temp_is_empty()) << c.what;
  }
}

}  // namespace
}  // namespace tovel::loader
