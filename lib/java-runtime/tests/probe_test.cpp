/*
 * Tests how a Java installation is described from its release file and from what its java program
 * prints. Two tests give text straight to the parsers. Others build homes in a temporary folder,
 * with shell scripts as java, and run them through probe_java, so they need a POSIX shell. Windows
 * file names are tested by passing the OS family to build_runtime, and the last test needs a real
 * JDK 17 at a fixed path.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

#include "fake_java.hpp"
#include "tovel/java_runtime/probe.hpp"
#include "tovel/testing/log_recorder.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::java_runtime {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::fake_java;
using test::property_output;
using test::write_file;

// The first JAVA_VERSION counts, so 17.0.2 stays and 99 is ignored. The comment, the line without
// an equals sign and the lower-case key must be passed over, doubled quotes must go, and the "\r"
// must not stay in the arch.
TEST(JavaProbe, ReleaseFileLines) {
  auto info = read_release_text(
      "# comment\n  JAVA_VERSION = \"17.0.2\"\nIMPLEMENTOR=\"\"Eclipse Adoptium\"\"\nJAVA_VERSION=\"99\"\n"
      "OS_ARCH=x86_64\r\nno equals sign\nimplementor=\"lower\"\n");
  EXPECT_EQ(info.version, "17.0.2");
  EXPECT_EQ(info.vendor, "Eclipse Adoptium");
  EXPECT_EQ(info.arch, "x86_64");
  EXPECT_EQ(info.major_version, 17u);
  EXPECT_FALSE(info.java_home);
  EXPECT_EQ(read_release_text(""), ProbeInfo{});
}

// The banner counts only with its version in quotes: "version 21" without them gives nothing,
// while VERSION in capitals is still recognised.
TEST(JavaProbe, PropertyLinesAndBanner) {
  struct Case {
    std::string output;
    std::optional<std::string> version;
    std::optional<std::string> home;
  } cases[] = {
      {property_output("/opt/jdk", "17.0.2+8-LTS", "Oracle Corporation"), "17.0.2+8-LTS", "/opt/jdk"},
      // java.version before java.runtime.version: the first line of either counts.
      {"    java.version = 11.0.1\n    java.runtime.version = 11.0.1+13\n", "11.0.1", std::nullopt},
      {"openjdk version \"21.0.1\" 2023-10-17\nOpenJDK Runtime Environment (build 21.0.1+12)\n", "21.0.1",
       std::nullopt},
      {"java VERSION \"1.8.0_392\"\n", "1.8.0_392", std::nullopt},
      {"openjdk version 21\n", std::nullopt, std::nullopt},
      {"Error: could not find libjava.so\n", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto info = read_probe_output(c.output);
    EXPECT_EQ(info.version, c.version) << c.output;
    // The text is turned into an optional path first, so a missing home is compared as nullopt and
    // not as an empty path.
    EXPECT_EQ(info.java_home, c.home ? std::optional<fs::path>(*c.home) : std::nullopt) << c.output;
  }
}

// Fake installations that behave, misbehave or hang, probed as the scan probes them.
TEST(JavaProbe, FakeInstallations) {
  testing::TempDir dir;
  const auto& d = dir.path();
  // Only the slow fakes get the short limit, so a busy machine cannot make a quick one look hung.
  ProbeOptions fast{.time_limit = 300ms};

  struct Case {
    std::string name;
    std::function<fs::path(const fs::path& home)> make;
    std::optional<JavaRuntime> expected;  // path and home filled in below
  };
  // Leaves path and java_home unset, since they depend on the temporary folder; the loop fills
  // them in.
  auto runtime = [](std::uint32_t major, std::string version, JavaVendor vendor, JavaArch arch, bool valid,
                    bool jdk = false) {
    JavaRuntime r;
    r.major_version = major;
    r.version = std::move(version);
    r.vendor = vendor;
    r.arch = arch;
    r.is_valid = valid;
    r.is_jdk = jdk;
    return r;
  };
  std::vector<Case> cases = {
      {"properties",
       [](const fs::path& h) {
         // An empty file is enough, as the JDK check goes by the names in bin: javac here, jar in
         // a later case.
         write_file(h / "bin" / "javac", "", 0755);
         return fake_java(h, property_output(h.string(), "17.0.2+8", "Oracle Corporation", "aarch64"));
       },
       runtime(17, "17.0.2+8", JavaVendor::oracle, JavaArch::aarch64, true, true)},
      {"banner only", [](const fs::path& h) { return fake_java(h, "openjdk version \"21.0.1\" 2023-10-17\n"); },
       runtime(21, "21.0.1", JavaVendor::unknown, JavaArch::unknown, true)},
      {"release file wins",
       [](const fs::path& h) {
         // The empty IMPLEMENTOR still counts as given: the vendor stays unknown although the
         // program prints Oracle Corporation. Likewise the version is 17.0.2 and not 17.0.2+8-LTS.
         write_file(h / "release", "JAVA_VERSION=\"17.0.2\"\nIMPLEMENTOR=\"\"\nOS_ARCH=\"ia64\"\n");
         write_file(h / "bin" / "jar", "", 0755);
         return fake_java(h, property_output(h.string(), "17.0.2+8-LTS", "Oracle Corporation"));
       },
       runtime(17, "17.0.2", JavaVendor::unknown, JavaArch::x64, true, true)},
      {"slow past the limit, release file kept",
       [](const fs::path& h) {
         // The script sleeps 30 seconds against a limit of 300 ms, so these values are all the
         // probe has, and is_valid is false. The old numbering counts by its second part:
         // 1.8.0_392 is major version 8.
         write_file(h / "release", "JAVA_VERSION=\"1.8.0_392\"\nIMPLEMENTOR=\"IBM Corporation\"\nOS_ARCH=\"armv8l\"\n");
         return fake_java(h, property_output(h.string(), "1.8.0_392", "x"), "", "java", 30);
       },
       runtime(8, "1.8.0_392", JavaVendor::semeru, JavaArch::arm, false)},
      {"slow past the limit, nothing else", [](const fs::path& h) { return fake_java(h, "x", "", "java", 30); },
       std::nullopt},
      {"invalid UTF-8",
       [](const fs::path& h) {
         // Bad bytes stand on both streams, one pair at the end of the vendor. The vendor must
         // still be recognised and the version on the next line still be read.
         return fake_java(h, "    java.vendor = Red Hat \xff\xfe\n    java.version = 11.0.21\n", "\xc3\x28\n");
       },
       runtime(11, "11.0.21", JavaVendor::open_jdk, JavaArch::unknown, true)},
      {"not executable, release file",
       [](const fs::path& h) {
         // Mode 0644 keeps the script from starting, so the runtime is described by its release
         // file but not valid.
         write_file(h / "release", "JAVA_VERSION=\"17.0.9\"\nIMPLEMENTOR=\"Azul Systems, Inc.\"\n");
         return fake_java(h, "", "", "java", 0, 0644);
       },
       runtime(17, "17.0.9", JavaVendor::azul_zulu, JavaArch::unknown, false)},
      {"not executable, no release file", [](const fs::path& h) { return fake_java(h, "", "", "java", 0, 0644); },
       std::nullopt},
      {"no property it knows",
       [](const fs::path& h) { return fake_java(h, "Error: A JNI error has occurred\n    user.name = x\n"); },
       std::nullopt},
      {"release file is a FIFO",
       [](const fs::path& h) {
         // mkfifo creates only the last part of a path, so the home must exist first. A plain read
         // of a FIFO without a writer would block, so the probe has to pass it over and use the
         // banner.
         fs::create_directories(h);
         ::mkfifo((h / "release").c_str(), 0644);
         return fake_java(h, "openjdk version \"17.0.1\"\n");
       },
       runtime(17, "17.0.1", JavaVendor::unknown, JavaArch::unknown, true)},
  };
  // Has to be in place before the probes run, because the warnings are counted from it afterwards.
  testing::LogRecorder log;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    auto home = d / ("home" + std::to_string(i));
    auto exe = c.make(home);
    auto start = std::chrono::steady_clock::now();
    // The name picks the limit: a case with a sleeping script must start with "slow" to get the
    // short one.
    auto got = probe_java(exe, {}, c.name.starts_with("slow") ? fast : ProbeOptions{});
    // Far below the 30 seconds of the slow scripts, so a probe that waits for one to finish fails
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.name;
    if (!c.expected) {
      EXPECT_FALSE(got) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name;
    auto want = *c.expected;
    want.path = exe;
    want.java_home = home;  // from java.home, or derived from the bin folder
    EXPECT_EQ(*got, want) << c.name;
  }
  std::vector<std::string> warnings;
  for (const auto& line : log.lines()) {
    if (line.starts_with("WARN ")) warnings.push_back(line.substr(5));
  }
  // Only the FIFO may warn; a home that simply has no release file must stay quiet.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Failed to read release file"), std::string::npos) << warnings[0];
}

TEST(JavaProbe, HomeOutsideBinAndManagedRoots) {
  testing::TempDir dir;
  // Not in a bin folder: no release file is read and the home comes from java.home alone.
  auto loose = dir.path() / "tools" / "java";
  // A trap: if this file were read, the version would be 99.
  write_file(dir.path() / "tools" / "release", "JAVA_VERSION=\"99\"\n");
  write_file(loose, "#!/bin/sh\necho '    java.version = 17.0.3' >&2\n", 0755);
  auto r = probe_java(loose, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->version, "17.0.3");
  EXPECT_FALSE(r->java_home);

  auto managed_root = dir.path() / "runtime";
  auto exe = test::fake_jdk(managed_root / "linux_amd64" / "java-runtime-gamma", "17.0.8");
  // The second root ends in a slash and must still match, though the runtime lies two folders
  // below it.
  std::vector<fs::path> roots = {dir.path() / "runtime-other", dir.path() / "runtime" / ""};
  EXPECT_TRUE(probe_java(exe, roots)->is_managed);
  // "run" begins the text "runtime" but is not a parent folder of it, so roots must be compared by
  // whole path parts.
  roots = {dir.path() / "runtime-other", dir.path() / "run"};
  EXPECT_FALSE(probe_java(exe, roots)->is_managed);
}

TEST(JavaProbe, WindowsNamesMarkAJdk) {
  testing::TempDir dir;
  write_file(dir.path() / "bin" / "javac.exe", "");
  ProbeInfo info{.version = "17.0.2", .java_home = dir.path()};
  // The same folder gives a JDK for Windows only, because the compiler there is named javac.exe.
  // The java.exe in the path is never created, so this also shows that build_runtime does not need
  // it.
  EXPECT_TRUE(build_runtime(dir.path() / "bin/java.exe", info, info, {}, platform::OsFamily::Windows)->is_jdk);
  EXPECT_FALSE(build_runtime(dir.path() / "bin/java", info, info, {}, platform::OsFamily::Linux)->is_jdk);
}

TEST(JavaProbe, RealJdk17) {
  fs::path exe = "/usr/lib/jvm/java-17-openjdk-amd64/bin/java";
  // A machine without this JDK fails the test here instead of skipping it.
  ASSERT_TRUE(fs::exists(exe)) << "the JDK 17 of scripts/install-deps.sh";
  auto r = probe_java(fs::canonical(exe), {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->major_version, 17u);
  EXPECT_TRUE(r->version.starts_with("17.")) << r->version;
  EXPECT_EQ(r->vendor, JavaVendor::open_jdk);
  EXPECT_EQ(r->arch, JavaArch::x64);
  EXPECT_TRUE(r->is_jdk);
  EXPECT_TRUE(r->is_valid);
  EXPECT_FALSE(r->is_managed);
  EXPECT_EQ(r->java_home, fs::path("/usr/lib/jvm/java-17-openjdk-amd64"));
}

}  // namespace
}  // namespace tovel::java_runtime
