/*
 * Exercises the search for installed Java runtimes from candidate paths to cached result. Every
 * scan gets a ScanEnvironment with its own variables, registry answer and system root, so the
 * outcome does not depend on the machine running the tests. The first tests check which paths are
 * collected and in what order, on Linux and Windows layouts built in a temporary tree. Later ones
 * run the full scan on fake JDKs, where candidates are probed, merged and sorted, and then check
 * how long the cache keeps an answer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "fake_java.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/json.hpp"
#include "tovel/java_runtime/scan.hpp"
#include "tovel/java_runtime/scan_cache.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::java_runtime {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::fake_jdk;
using test::write_file;

using Env = std::map<std::string, std::string>;

// Builds a closed environment for a scan. The variables move into the getenv callback, so the
// returned object owns them and may outlive the caller's map. A name that is not in the map reads
// as unset, which differs from being set to an empty text. The registry answers nothing until a
// test replaces the callback.
ScanEnvironment environment(platform::OsFamily family, Env vars, fs::path system_root) {
  ScanEnvironment env;
  env.family = family;
  env.getenv = [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  env.registry_query = [] { return std::nullopt; };
  env.system_root = std::move(system_root);
  return env;
}

// Makes results comparable between runs by removing the temporary folder's name. The order is kept
// and slashes are unified, so comparing the lists also checks the order of the sources.
std::vector<std::string> relative(const std::vector<fs::path>& paths, const fs::path& base) {
  std::vector<std::string> out;
  for (auto& p : paths) out.push_back(p.lexically_relative(base).generic_string());
  return out;
}

// Sources are expected in a fixed order: JAVA_HOME, PATH, system folders, the user's home, extra
// homes, managed roots. Inside one folder the entries come sorted, so a-jdk precedes b-jdk
// although it was created second.
TEST(JavaScan, LinuxSourcesInOrder) {
  testing::TempDir dir;
  const auto& d = dir.path();
  // An empty file is enough, because these tests compare paths and expect no version from it.
  auto exe = [](const fs::path& home) { write_file(home / "bin" / "java", "", 0755); };
  exe(d / "env-home");
  exe(d / "sys/usr/lib/jvm/b-jdk");
  exe(d / "sys/usr/lib/jvm/a-jdk");
  // A folder without bin/java and a plain file among the JDK folders must both be passed over
  // without ending the walk.
  fs::create_directories(d / "sys/usr/lib/jvm/no-java");
  write_file(d / "sys/usr/lib/jvm/file-not-folder", "");
  exe(d / "sys/usr/lib64/jvm/jre");
  exe(d / "home/.sdkman/candidates/java/21.0.1-tem");
  exe(d / "home/.jdks/corretto-17");
  exe(d / "home/.minecraft/runtime/java-runtime-gamma/linux/java-runtime-gamma");
  // This home lies five levels below "runtime" and must stay out of the result, while the
  // launcher's usual layout, three levels down, is found.
  exe(d / "home/.minecraft/runtime/too/deep/for/the/search");
  exe(d / "extra");
  exe(d / "managed/linux_amd64/jre-legacy");

  auto env = environment(platform::OsFamily::Linux,
                         {{"JAVA_HOME", (d / "env-home").string()},
                          {"PATH", "bin:" + (d / "path1").string() + "::./here:" + (d / "path2").string()},
                          {"HOME", (d / "home").string()}},
                         d / "sys");
  // The "missing" extra home is dropped because it has no Java inside, unlike the PATH entries,
  // which are listed without a look at the disk.
  auto got = collect_candidates({.extra_homes = {d / "extra", d / "missing"}, .managed_roots = {d / "managed"}}, env);
  EXPECT_EQ(relative(got, d), (std::vector<std::string>{
                                  "env-home/bin/java",
                                  "path1/java",  // PATH entries are taken unchecked; relative ones never
                                  "path2/java",
                                  "sys/usr/lib/jvm/a-jdk/bin/java",
                                  "sys/usr/lib/jvm/b-jdk/bin/java",
                                  "sys/usr/lib64/jvm/jre/bin/java",
                                  "home/.sdkman/candidates/java/21.0.1-tem/bin/java",
                                  "home/.jdks/corretto-17/bin/java",
                                  "home/.minecraft/runtime/java-runtime-gamma/linux/java-runtime-gamma/bin/java",
                                  "extra/bin/java",
                                  "managed/linux_amd64/jre-legacy/bin/java",
                              }));
}

// The homes are taken from the text that a registry query prints. They may contain spaces and
// parentheses, so the value cannot simply be split at blanks.
TEST(JavaScan, RegistryOutputNamesHomes) {
  auto text = core::read_file(fs::path(TOVEL_TEST_DATA) / "reg_query_javasoft.txt");
  ASSERT_TRUE(text);
  EXPECT_EQ(parse_registry_homes(*text),
            (std::vector<std::string>{"C:\\Program Files\\Java\\jdk-17",
                                      "C:\\Program Files\\Eclipse Adoptium\\jdk-21.0.1.12-hotspot",
                                      "C:\\Program Files (x86)\\Java\\jre1.8.0_391"}));
  // With a quoted value just the text between the quotes counts; the second REG_SZ after it must
  // neither extend the path nor start another home.
  EXPECT_EQ(parse_registry_homes("    JavaHome    REG_SZ    \"C:\\a\" REG_SZ extra\r\n"),
            (std::vector<std::string>{"C:\\a"}));
  EXPECT_TRUE(parse_registry_homes("").empty());
}

// The Windows sources, laid out in a temporary tree standing for the drive.
TEST(JavaScan, WindowsSourcesInOrder) {
  testing::TempDir dir;
  auto d = dir.path();
  // The same helper as for Linux, but with the file name that the Windows search looks for.
  auto exe = [](const fs::path& home) { write_file(home / "bin" / "java.exe", "", 0755); };
  exe(d / "jh");
  exe(d / "reg-home");
  exe(d / "pf/Java/jdk-17");
  exe(d / "pf/Zulu/zulu-8");
  exe(d / "pf/Semeru/jdk-11");
  exe(d / "pf86/Java/jre8");
  exe(d / "pfarm/Microsoft/jdk-21");
  exe(d /
      "local/Packages/Microsoft.4297127D64EC6_8wekyb3d8bbwe/LocalCache/Local/runtime/java-runtime-delta/"
      "windows-x64/java-runtime-delta");
  exe(d / "pf86/Minecraft Launcher/runtime/jre-legacy/windows-x64/jre-legacy");
  // Four levels below "runtime", one more than the usual layout, and still within reach of the
  // search.
  write_file(d / "pf86/Minecraft Launcher/runtime/mac/jre.bundle/Contents/Home/bin/java.exe", "");

  auto env = environment(platform::OsFamily::Windows,
                         {{"JAVA_HOME", (d / "jh").string()},
                          {"PATH", (d / "p1").string() + ";;relative;" + (d / "p2").string()},
                          {"ProgramFiles", (d / "pf").string()},
                          {"ProgramFiles(x86)", (d / "pf86").string()},
                          {"ProgramFiles(ARM)", (d / "pfarm").string()},
                          {"LOCALAPPDATA", (d / "local").string()}},
                         d);
  // One registered home exists and one does not. Just the first may appear, placed after the PATH
  // entries and before the program folders.
  env.registry_query = [&] {
    return "    JavaHome    REG_SZ    " + (d / "reg-home").string() + "\r\n    JavaHome    REG_SZ    " +
           (d / "missing").string() + "\r\n";
  };
  auto got = collect_candidates({}, env);
  EXPECT_EQ(relative(got, d),
            (std::vector<std::string>{
                "jh/bin/java.exe",
                "p1/java.exe",
                "p2/java.exe",
                "reg-home/bin/java.exe",
                "pf/Java/jdk-17/bin/java.exe",
                "pf/Zulu/zulu-8/bin/java.exe",
                "pf/Semeru/jdk-11/bin/java.exe",
                "pf86/Java/jre8/bin/java.exe",
                "pfarm/Microsoft/jdk-21/bin/java.exe",
                "local/Packages/Microsoft.4297127D64EC6_8wekyb3d8bbwe/LocalCache/Local/runtime/java-runtime-delta/"
                "windows-x64/java-runtime-delta/bin/java.exe",
                "pf86/Minecraft Launcher/runtime/jre-legacy/windows-x64/jre-legacy/bin/java.exe",
                "pf86/Minecraft Launcher/runtime/mac/jre.bundle/Contents/Home/bin/java.exe",
            }));
}

// jdk-17.0.2 can be reached four ways: by JAVA_HOME, its own folder, the default-java link and the
// link in path-bin. All of them lead to one executable, so it must be listed once.
TEST(JavaScan, OneRuntimePerInstallationBestFirst) {
  testing::TempDir dir;
  const auto& d = dir.path();
  auto jdk17 = fake_jdk(d / "sys/usr/lib/jvm/jdk-17.0.2", "17.0.2");
  fake_jdk(d / "sys/usr/lib/jvm/jdk-17.0.10", "17.0.10", "Amazon.com Inc.");
  fake_jdk(d / "home/.jdks/jdk-21", "21.0.1", "Microsoft");
  fake_jdk(d / "home/.jdks/jdk-8", "1.8.0_392", "Azul Systems, Inc.");
  fs::create_directory_symlink(d / "sys/usr/lib/jvm/jdk-17.0.2", d / "sys/usr/lib/jvm/default-java");
  fs::create_directories(d / "path-bin");
  fs::create_symlink(jdk17, d / "path-bin/java");
  fake_jdk(d / "managed/linux_amd64/java-runtime-gamma", "17.0.8");
  // The byte 0xff cannot occur in valid UTF-8. The JDK behind this name reports 17.0.1, which is
  // absent from the expected list: such a path is left out and the rest of the scan goes on.
  auto bad_name = d / "sys/usr/lib/jvm/bad-\xff";
  fake_jdk(bad_name, "17.0.1");

  auto env = environment(platform::OsFamily::Linux,
                         {{"JAVA_HOME", (d / "sys/usr/lib/jvm/jdk-17.0.2").string()},
                          {"PATH", (d / "path-bin").string() + ":" + (d / "nothing-here").string()},
                          {"HOME", (d / "home").string()}},
                         d / "sys");
  // Several probes run at once, so they may finish in any order; the expected list must come out
  // the same regardless.
  env.parallel_probes = 3;
  auto runtimes = scan_java_runtimes({.managed_roots = {d / "managed"}}, env);
  std::vector<std::string> got;
  for (auto& r : runtimes) {
    got.push_back(r.version + (r.is_managed ? " managed" : ""));
    // The reported path has its links resolved, which is what lets different routes to one
    // installation be recognised as the same.
    EXPECT_EQ(r.path, fs::canonical(r.path));
  }
  // Being managed does not change the rank: 17.0.8 sits between 17.0.10 and 17.0.2 purely by its
  // version.
  EXPECT_EQ(got, (std::vector<std::string>{"21.0.1", "17.0.10", "17.0.8 managed", "17.0.2", "1.8.0_392"}));
}

// PATH names a folder that was never created. Its candidate is collected unchecked, fails to give
// a runtime, and the scan ends with empty lists instead of an error.
TEST(JavaScan, EmptyMachine) {
  testing::TempDir dir;
  auto env = environment(platform::OsFamily::Linux, {{"PATH", (dir.path() / "bin").string()}}, dir.path());
  core::OJson j = group_java_runtimes(scan_java_runtimes({}, env));
  EXPECT_EQ(j.dump(), R"({"runtimes":[],"groups":[]})");
}

TEST(JavaScanCache, AnswersFromCacheForThirtySeconds) {
  ScanCache cache;
  auto now = ScanCache::Clock::now();
  // The cache asks this callback for the time, so moving "now" forward replaces real waiting.
  auto clock = [&] { return now; };
  int scans = 0;
  // Each run stores its own number as the major version, so the value read back tells which scan
  // produced the answer.
  auto job = [&] {
    ++scans;
    JavaRuntime r;
    r.major_version = static_cast<std::uint32_t>(scans);
    return group_java_runtimes({r});
  };
  EXPECT_EQ(cache.get(job, clock)->runtimes[0].major_version, 1u);
  now += 29s;
  EXPECT_EQ(cache.get(job, clock)->runtimes[0].major_version, 1u);
  // This makes exactly 30 seconds since the first scan. At 29 the stored answer was still used; at
  // 30 it has expired and the job runs a second time.
  now += 1s;
  EXPECT_EQ(cache.get(job, clock)->runtimes[0].major_version, 2u);
  EXPECT_EQ(scans, 2);

  // The second answer has to expire first, otherwise the cache would return it and never call the
  // throwing job.
  now += 60s;
  auto failed = cache.get([]() -> JavaScanResult { throw std::runtime_error("probe thread panicked"); }, clock);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), Error::with(ErrorKind::Aborted, "probe thread panicked"));
}

}  // namespace
}  // namespace tovel::java_runtime
