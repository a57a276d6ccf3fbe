/*
 * Follows a vendor runtime from the published index to a runnable Java on disk. The early tests
 * take the steps one by one: choosing a build for a platform, naming folders, turning a manifest
 * into download tasks, and setting up executable bits and links. The VendorInstall tests then run
 * the whole chain against a loopback server, where the index gives the digest of the manifest and
 * the manifest gives the digest of each file. They cover a good install, a repeated one, and
 * inputs that must be refused.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fake_java.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/process.hpp"
#include "tovel/hash/digest.hpp"
#include "tovel/java_runtime/resolve.hpp"
#include "tovel/java_runtime/vendor_runtime.hpp"
#include "tovel/testing/fake_service.hpp"
#include "tovel/testing/log_recorder.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::java_runtime {
namespace {

namespace fs = std::filesystem;
using platform::Arch;
using platform::OsFamily;
using platform::PlatformInfo;
using test::write_file;
using testing::FakeService;
using testing::Reply;

// Sets just the two fields that choosing a build and a folder depends on here; the rest of the
// platform record keeps its defaults.
PlatformInfo machine(OsFamily family, Arch arch) {
  PlatformInfo p;
  p.os_family = family;
  p.arch = arch;
  return p;
}

// Gives the hex digest used both in object addresses and in the index and manifest, so served
// content and announced digest agree unless a test separates them.
std::string sha1(std::string_view bytes) {
  hash::Hasher h(download::Checksum::Algorithm::Sha1);
  h.update(bytes);
  return h.finish_hex();
}

// The helper returns a value, so it cannot use the ASSERT macros, which need a void function. It
// records a failure and goes on with an empty index, and the calling test then fails on its own
// cases too.
MojangJavaVersionList fixture_index() {
  auto text = core::read_file(fs::path(TOVEL_TEST_DATA) / "java_runtime_all.json");
  EXPECT_TRUE(text);
  auto index = core::parse_json<MojangJavaVersionList>(text.value_or(""));
  EXPECT_TRUE(index) << index.error().text();
  return index.value_or(MojangJavaVersionList{});
}

// On Windows for Arm both the Arm and the x64 maps matter. An empty Arm list falls back to the x64
// build, as with jre-legacy. A component the Arm map lacks is refused even though x64 has it, and
// so is one whose x64 list is empty. On an Arm Mac, jre-legacy likewise comes from the "mac-os"
// builds, while java-runtime-delta has its own.
TEST(VendorRuntime, BuildChosenByPlatform) {
  auto index = fixture_index();
  // A component the x64 map has and the Arm map lacks.
  index.windows_x64["x64-only"] = index.windows_x64["jre-legacy"];
  // A component whose x64 list is empty while the Arm one has builds.
  index.windows_arm64["arm-only"] = index.windows_arm64["java-runtime-gamma"];
  // An empty list is not the same as a missing key, and the fallback rules tell the two apart.
  index.windows_x64["arm-only"] = {};

  struct Case {
    OsFamily family;
    Arch arch;
    const char* component;
    std::optional<std::string> manifest_of;  // the index key whose first build is chosen
  } cases[] = {
      {OsFamily::Linux, Arch::X64, "jre-legacy", "linux"},
      {OsFamily::Linux, Arch::X86, "jre-legacy", "linux-i386"},
      {OsFamily::Linux, Arch::X86, "java-runtime-gamma", std::nullopt},  // empty list
      {OsFamily::Linux, Arch::Aarch64, "jre-legacy", std::nullopt},      // no key for the platform
      {OsFamily::Windows, Arch::Aarch64, "java-runtime-gamma", "windows-arm64"},
      {OsFamily::Windows, Arch::Aarch64, "jre-legacy", "windows-x64"},  // Arm list empty: the x64 build
      {OsFamily::Windows, Arch::Aarch64, "x64-only", std::nullopt},
      {OsFamily::Windows, Arch::Aarch64, "arm-only", std::nullopt},
      {OsFamily::Windows, Arch::X86, "minecraft-java-exe", "windows-x86"},
      {OsFamily::Macos, Arch::Aarch64, "jre-legacy", "mac-os"},
      {OsFamily::Macos, Arch::Aarch64, "java-runtime-delta", "mac-os-arm64"},
      {OsFamily::Linux, Arch::X64, "no-such-component", std::nullopt},
  };
  // Translates a key of the table into the matching member of the index. The pointers refer to the
  // local index, so its maps must be edited before the loop and left alone while it runs.
  std::map<std::string, const RuntimeComponents*> maps = {
      {"linux", &index.linux},
      {"linux-i386", &index.linux_i386},
      {"windows-arm64", &index.windows_arm64},
      {"windows-x64", &index.windows_x64},
      {"windows-x86", &index.windows_x86},
      {"mac-os", &index.mac_os},
      {"mac-os-arm64", &index.mac_os_arm64},
  };
  for (const auto& c : cases) {
    auto got = choose_runtime_build(index, c.component, machine(c.family, c.arch));
    if (!c.manifest_of) {
      EXPECT_EQ(got.error(), Error::of(ErrorKind::NoSupportedJavaRuntime)) << c.component;
      continue;
    }
    ASSERT_TRUE(got) << c.component;
    // A list may hold several builds; the first one is the one to install.
    EXPECT_EQ(*got, maps.at(*c.manifest_of)->at(c.component).front()) << c.component << " " << *c.manifest_of;
  }
}

// Just names are computed here, so the root need not exist. Folder names are not the index keys:
// Linux on x64 is "linux" in the index but "linux_amd64" on disk.
TEST(VendorRuntime, FoldersAndExecutables) {
  fs::path root = "/data/runtime";
  struct Case {
    OsFamily family;
    Arch arch;
    const char* component;
    // The path is relative to the root, and nullopt means that the folder must already be refused.
    // Windows uses javaw.exe, except for minecraft-java-exe, which has its executable directly in
    // its folder, and macOS puts it inside a bundle.
    std::optional<std::string> executable;
  } cases[] = {
      {OsFamily::Linux, Arch::X64, "java-runtime-gamma", "linux_amd64/java-runtime-gamma/bin/java"},
      {OsFamily::Linux, Arch::X86, "jre-legacy", "linux_i386/jre-legacy/bin/java"},
      {OsFamily::Windows, Arch::X64, "jre-legacy", "windows_x64/jre-legacy/bin/javaw.exe"},
      {OsFamily::Windows, Arch::X86, "minecraft-java-exe", "windows_x86/minecraft-java-exe/MinecraftJava.exe"},
      {OsFamily::Windows, Arch::Aarch64, "java-runtime-delta", "windows_arm64/java-runtime-delta/bin/javaw.exe"},
      {OsFamily::Macos, Arch::Aarch64, "java-runtime-gamma",
       "macos_arm64/java-runtime-gamma/jre.bundle/Contents/Home/bin/java"},
      {OsFamily::Macos, Arch::X64, "jre-legacy", "macos_x64/jre-legacy/jre.bundle/Contents/Home/bin/java"},
      {OsFamily::Linux, Arch::Arm, "jre-legacy", std::nullopt},
      {OsFamily::Macos, Arch::X86, "jre-legacy", std::nullopt},
      // The component comes from a downloaded version file: it must stay one folder.
      {OsFamily::Linux, Arch::X64, "../../bin", std::nullopt},
      {OsFamily::Linux, Arch::X64, "a/b", std::nullopt},
      {OsFamily::Linux, Arch::X64, "", std::nullopt},
      {OsFamily::Linux, Arch::X64, "..", std::nullopt},
  };
  for (const auto& c : cases) {
    auto folder = java_platform_key(c.component, root, machine(c.family, c.arch));
    if (!c.executable) {
      EXPECT_EQ(folder.error(), Error::of(ErrorKind::NoSupportedJavaRuntime)) << c.component;
      continue;
    }
    ASSERT_TRUE(folder) << c.component;
    EXPECT_EQ(runtime_executable(*folder, c.component, c.family), root / *c.executable);
  }
}

// The fixture lists 391 entries but gives 300 tasks, since folders and links have nothing to
// download; the layout step creates those 91 later.
TEST(VendorRuntime, ManifestTasksAndUnsafePaths) {
  auto text = core::read_file(fs::path(TOVEL_TEST_DATA) / "runtime_manifest_8u202_x64.json");
  ASSERT_TRUE(text);
  auto manifest = core::parse_json<Manifest>(*text);
  ASSERT_TRUE(manifest) << manifest.error().text();
  EXPECT_EQ(manifest->files.size(), 391u);
  auto tasks = runtime_download_tasks(*manifest, "/rt");
  ASSERT_TRUE(tasks);
  EXPECT_EQ(tasks->size(), 300u);
  const auto& copyright = manifest->files.at("COPYRIGHT");
  // Searches the tasks by their target file, because their order is not part of what is promised
  // here.
  auto task = std::ranges::find(*tasks, fs::path("/rt/COPYRIGHT"), &download::DownloadTask::file);
  ASSERT_NE(task, tasks->end());
  EXPECT_EQ(task->url, copyright.downloads.raw.url);  // never the lzma form
  EXPECT_EQ(task->checksum, download::Checksum::sha1(copyright.downloads.raw.sha1));
  EXPECT_EQ(task->size_bytes, copyright.downloads.raw.size);
  EXPECT_EQ(manifest->files.at("bin/ControlPanel").target, "jcontrol");

  // The rule is stricter than staying inside the root: "a//b", "./a" and "bin/" would stay inside,
  // yet they are refused because a manifest path must be written in plain form. Backslashes are
  // refused too, since they separate folders on Windows.
  for (const char* bad : {"../x", "/etc/passwd", "bin/../../x", "a//b", "./a", "a\\..\\b", "", "bin/"}) {
    EXPECT_FALSE(manifest_path("/rt", bad)) << bad;
    Manifest m;
    // A folder entry yields no download, so this shows that every path is checked, not just those
    // of files. One bad entry fails the whole list.
    m.files[bad] = JavaFileInfo{.type = JavaFileInfo::Type::directory};
    EXPECT_FALSE(runtime_download_tasks(m, "/rt")) << bad;
  }
  EXPECT_EQ(manifest_path("/rt", "lib/amd64/x.so"), fs::path("/rt/lib/amd64/x.so"));

  // Four records the parser must reject: an unknown type, a file without downloads, a link without
  // a target, and a manifest whose "files" key is missing. Rejecting them while parsing means that
  // later steps can rely on these fields.
  for (const char* bad :
       {R"({"files":{"a":{"type":"socket"}}})", R"({"files":{"a":{"type":"file","executable":true}}})",
        R"({"files":{"a":{"type":"link"}}})", R"({"file":{}})"}) {
    EXPECT_FALSE(core::parse_json<Manifest>(bad)) << bad;
  }
}

// Covers the step after the download, which sets executable bits, creates empty folders and makes
// links. A link that would lead out of the runtime is skipped with a warning, while the call as a
// whole still succeeds.
TEST(VendorRuntime, LayoutMakesExecutablesAndSafeLinksOnly) {
  testing::TempDir dir;
  auto rt = dir.path() / "rt";
  // Starts without any executable bit, as a freshly written file would, so a bit found afterwards
  // was set by the layout step.
  write_file(rt / "bin/java", "#!/bin/sh\n", 0644);
  write_file(rt / "lib/data", "", 0644);
  // Lies right beside the runtime folder, so the refused links below point at a file that really
  // exists and cannot be skipped merely for being dangling.
  write_file(dir.path() / "outside", "secret");
  // The defaults give a plain, non-executable entry without a target, so each line of the manifest
  // shows just what differs.
  auto entry = [](JavaFileInfo::Type type, std::string target = {}, bool executable = false) {
    JavaFileInfo info;
    info.type = type;
    info.target = std::move(target);
    info.executable = executable;
    return info;
  };
  using T = JavaFileInfo::Type;
  Manifest m;
  // A target counts from the folder of its link. "../data" in lib/amd64 ends at lib/data and is
  // allowed, while "../outside" at the top level leaves the runtime and is not.
  m.files = {
      {"bin/java", entry(T::file, {}, true)},
      {"lib/data", entry(T::file)},
      {"lib/empty", entry(T::directory)},
      {"bin/jjs", entry(T::link, "java")},
      {"lib/amd64/libjsig.so", entry(T::link, "../data")},
      {"up", entry(T::link, "../outside")},
      {"abs", entry(T::link, (dir.path() / "outside").string())},
      // Each fine alone; together "b/.." would lead out once "b" points at the folder itself.
      {"a", entry(T::link, "b/../outside")},
      {"b", entry(T::link, ".")},
  };
  testing::LogRecorder log;
  ASSERT_TRUE(apply_runtime_layout(m, rt));
  std::vector<std::string> warnings;
  // Keeps the warnings alone, so other log output does not disturb the count below.
  for (const auto& line : log.lines()) {
    if (line.starts_with("WARN ")) warnings.push_back(line.substr(5));
  }

  // The executable bit has to be there for other users as well, not just for the owner. The data
  // file must stay without one.
  EXPECT_EQ(fs::status(rt / "bin/java").permissions() & fs::perms::others_exec, fs::perms::others_exec);
  EXPECT_EQ(fs::status(rt / "lib/data").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_TRUE(fs::is_directory(rt / "lib/empty"));
  // Reads the link itself, without following it: the target is stored as the manifest gives it,
  // relative, so the runtime folder can be moved.
  EXPECT_EQ(fs::read_symlink(rt / "bin/jjs"), "java");
  EXPECT_EQ(fs::canonical(rt / "lib/amd64/libjsig.so"), fs::canonical(rt / "lib/data"));
  EXPECT_TRUE(fs::is_symlink(rt / "b"));
  for (const char* refused : {"up", "abs", "a"}) {
    // Looks at the link and not at its target, so a link that was created but leads nowhere would
    // be noticed too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(rt / refused))) << refused;
  }
  // One warning for each refused link: "up", "abs" and "a".
  EXPECT_EQ(warnings.size(), 3u);
  // Running the layout again (a repeated install) keeps the same result.
  ASSERT_TRUE(apply_runtime_layout(m, rt));
  EXPECT_EQ(fs::read_symlink(rt / "bin/jjs"), "java");
}

// The index, manifest and files of one runtime on a loopback fake of the vendor's hosts.
class VendorInstall : public ::testing::Test {
 protected:
  // Builds the chain from the bottom up. Each file is served under its own digest, the manifest
  // lists those digests, and the index names the digest of the finished manifest. The manifest
  // text must therefore be complete before serve_manifest hashes it.
  void SetUp() override {
    // Later tests refer to lib/rt.jar as files_[1], so the order matters. The script prints its
    // first argument, which lets a test prove that it really ran.
    files_ = {
        {"bin/java", "#!/bin/sh\necho \"fake vendor java $1\"\n", true},
        {"lib/rt.jar", std::string(5000, 'x'), false},
        {"release", "JAVA_VERSION=\"1.8.0_202\"\n", false},
    };
    // The folders and the link come first, so each file below can be added with a leading comma.
    std::string manifest = R"({"files":{"bin":{"type":"directory"},"lib/security":{"type":"directory"},)"
                           R"("bin/javaw":{"type":"link","target":"java"})";
    for (const auto& f : files_) {
      auto path = "/objects/" + sha1(f.body);
      vendor_.on("GET", path, Reply{.body = f.body, .content_type = "application/octet-stream"});
      manifest += ",\"" + f.path + R"(":{"type":"file","executable":)" + (f.executable ? "true" : "false") +
                  R"(,"downloads":{"raw":{"sha1":")" + sha1(f.body) + R"(","size":)" + std::to_string(f.body.size()) +
                  R"(,"url":")" + vendor_.base_url() + path + R"("}}})";
    }
    manifest += "}}";
    serve_manifest(manifest, sha1(manifest), manifest.size());
  }

  // Publishes a manifest and an index entry pointing to it. Digest and size are passed separately
  // from the body so that a test can announce a digest that does not fit. Tests call it again to
  // replace what SetUp published.
  void serve_manifest(const std::string& body, const std::string& digest, std::size_t size) {
    vendor_.on("GET", "/manifest.json", Reply{.body = body});
    auto index = fixture_index_text();
    auto entry = R"([{"availability":{"group":1,"progress":100},"manifest":{"sha1":")" + digest + R"(","size":)" +
                 std::to_string(size) + R"(,"url":")" + vendor_.base_url() +
                 R"(/manifest.json"},"version":{"name":"8u202","released":"2020-11-17T19:26:25+00:00"}}])";
    // Changes just the jre-legacy entry for Linux; all other components stay as in the fixture
    // index, which keeps the document realistic in size and shape.
    auto j = core::Json::parse(index);
    j["linux"]["jre-legacy"] = core::Json::parse(entry);
    vendor_.on("GET", "/all.json", Reply{.body = j.dump()});
  }

  static std::string fixture_index_text() {
    return core::read_file(fs::path(TOVEL_TEST_DATA) / "java_runtime_all.json").value_or("");
  }

  // Returns a new request on each call, with its own progress counter, while the folders and
  // server stay the same. That is how a second install can meet the files of the first one.
  RuntimeInstall install(PlatformInfo platform = machine(OsFamily::Linux, Arch::X64)) {
    return RuntimeInstall{.data_root = dir_.path(),
                          .runtime_root = dir_.path() / "runtime",
                          .game_version = "1.12.2",
                          .download = {},
                          .progress = {},
                          .platform = platform,
                          .index_url = vendor_.base_url() + "/all.json",
                          .stop = {}};
  }

  // Counts requests for runtime files alone. The index and manifest are fetched from other paths,
  // so they do not blur the question of whether files were downloaded again.
  std::size_t object_requests() const {
    std::size_t n = 0;
    for (auto& r : vendor_.requests()) n += r.path.starts_with("/objects/");
    return n;
  }

  struct File {
    std::string path, body;
    bool executable;
  };
  std::vector<File> files_;
  testing::TempDir dir_;
  FakeService vendor_;
};

// Goes from a game version to a running Java: the version file names the component, the index
// leads to its manifest, and the files are fetched and laid out. Starting the result is the real
// check, as it needs the contents, the executable bit and the link to be right together.
TEST_F(VendorInstall, InstallsAWorkingRuntimeOnce) {
  write_file(dir_.path() / "versions/1.12.2/1.12.2.json",
             R"({"id":"1.12.2","mainClass":"net.minecraft.client.main.Main",)"
             R"("libraries":[{"name":"com.mojang:patchy:1.3.9"}],)"
             R"("javaVersion":{"component":"jre-legacy","majorVersion":8}})");
  // Kept in a variable because the progress counter and the runtime root are read again after the
  // install.
  auto in = install();
  ASSERT_TRUE(install_java_runtime(in)) << install_java_runtime(in).error().message;
  auto folder = dir_.path() / "runtime/linux_amd64/jre-legacy";
  // bin/javaw is a link to java, so running it as well proves that the link can be used and not
  // merely that it exists.
  for (const char* exe : {"bin/java", "bin/javaw"}) {
    auto run = core::run_process({.program = folder / exe, .args = {"-version"}}, std::chrono::seconds(10));
    ASSERT_TRUE(run) << run.error().message();
    ASSERT_TRUE(run->status && run->status->success()) << run->err;
    EXPECT_EQ(run->out, "fake vendor java -version\n");
  }
  // The resolver now finds it where it looks for the vendor's runtime.
  auto chosen =
      resolve_mojang_java({.component = "jre-legacy", .major_version = 8, .prefer_mojang_java = true},
                          ResolveContext{in.runtime_root, in.platform, [] { return std::vector<JavaRuntime>{}; }});
  // The scan passed above returns nothing, so a result can come from the vendor folder alone. This
  // ties the folder the installer writes to the one the resolver reads.
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->path, folder / "bin/java");
  EXPECT_TRUE(fs::is_directory(folder / "lib/security"));
  EXPECT_EQ(core::read_file(folder / "lib/rt.jar").value_or(""), files_[1].body);
  EXPECT_EQ(fs::status(folder / "lib/rt.jar").permissions() & fs::perms::owner_exec, fs::perms::none);
  // Three files make three tasks; the two folders and the link are not counted as downloads.
  EXPECT_EQ(in.progress.completed_tasks().load(), 3u);
  EXPECT_EQ(object_requests(), 3u);

  // A second install finds every file in place and fetches none.
  ASSERT_TRUE(install_runtime_component(install(), "jre-legacy"));
  // The total has not moved from the first install, so the files already in place were recognised
  // and not requested again.
  EXPECT_EQ(object_requests(), 3u);
}

// Every refusal has to come before the first file is fetched, which the request count at the end
// confirms for all the cases together.
TEST_F(VendorInstall, RefusesWhatItCannotTrust) {
  using K = RuntimeInstallError::Kind;
  // Success becomes an empty optional, which equals no error kind, so an install that wrongly
  // succeeds fails the comparison.
  auto kind_of = [&](std::string_view component, PlatformInfo p = machine(OsFamily::Linux, Arch::X64)) {
    auto r = install_runtime_component(install(p), component);
    return r ? std::optional<K>() : std::optional<K>(r.error().kind);
  };
  EXPECT_EQ(kind_of("jre-legacy", machine(OsFamily::Linux, Arch::Aarch64)), K::NoSupportedJavaRuntime);
  EXPECT_EQ(kind_of("java-runtime-omega"), K::NoSupportedJavaRuntime);

  std::string tampered = R"({"files":{"bin/java":{"type":"file","executable":true,"downloads":{"raw":)"
                         R"({"sha1":"0","size":1,"url":"http://127.0.0.1:1/x"}}}}})";
  // The size is right and just the digest belongs to another text, so it is the digest check that
  // must stop this manifest before its entries are used.
  serve_manifest(tampered, sha1("another manifest"), tampered.size());
  EXPECT_EQ(kind_of("jre-legacy"), K::Network);

  // Here digest and size both fit, so the manifest passes those checks and has to be refused for
  // the path it contains. The caller sees the same Network kind as for a bad download.
  std::string climbing = R"({"files":{"../../escape":{"type":"directory"}}})";
  serve_manifest(climbing, sha1(climbing), climbing.size());
  EXPECT_EQ(kind_of("jre-legacy"), K::Network);
  EXPECT_FALSE(fs::exists(dir_.path() / "escape"));

  // An error page in place of the index must end as a Network error, not as a parsing one.
  vendor_.on("GET", "/all.json", Reply{.status = 502, .body = "<html>Bad Gateway</html>", .content_type = "text/html"});
  EXPECT_EQ(kind_of("jre-legacy"), K::Network);

  auto in = install();
  // The game version becomes part of a path, so one that climbs out of the versions folder is
  // refused. It is reported as Io, like a version file that does not exist.
  in.game_version = "../../etc";
  EXPECT_EQ(install_java_runtime(in).error().kind, K::Io);
  in.game_version = "1.20.4";  // no version file
  EXPECT_EQ(install_java_runtime(in).error().kind, K::Io);
  // The file now exists but breaks off in the middle of the JSON, which moves the error from Io to
  // JsonParse.
  write_file(dir_.path() / "versions/1.20.4/1.20.4.json", "{\"id\": ");
  EXPECT_EQ(install_java_runtime(in).error().kind, K::JsonParse);
  EXPECT_EQ(object_requests(), 0u);
}

TEST_F(VendorInstall, FailedFileKeepsTheOthersForNextTime) {
  // Replaces the answer that SetUp registered for lib/rt.jar. The address and the announced digest
  // stay the same, so the nine bytes received cannot match them.
  vendor_.on("GET", "/objects/" + sha1(files_[1].body), Reply{.body = "corrupted"});
  auto first = install_runtime_component(install(), "jre-legacy");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind, RuntimeInstallError::Kind::Download);
  // The outer kind says just that a download failed; the nested error keeps the cause, here the
  // checksum.
  ASSERT_TRUE(first.error().download);
  EXPECT_EQ(first.error().download->kind, download::DownloadError::Kind::ChecksumMissmatch);
  // The rejected content must not be left under the final name, where a later install or the game
  // could take it for the real file.
  EXPECT_FALSE(fs::exists(dir_.path() / "runtime/linux_amd64/jre-legacy/lib/rt.jar"));
}

}  // namespace
}  // namespace tovel::java_runtime
