/*
 * Checks the order in which a Java is picked for a game instance: the instance's own path, then
 * the vendor runtime on disk if preferred, then the best match from a machine scan. Each case
 * passes a requirement and a platform to resolve_mojang_java, together with a callback that stands
 * in for the scan. The answer and the log line are both compared, because the log tells which of
 * the branches was taken. A last call makes the callback throw, to show that a failed scan becomes
 * an error value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "fake_java.hpp"
#include "tovel/java_runtime/resolve.hpp"
#include "tovel/testing/log_recorder.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::java_runtime {
namespace {

namespace fs = std::filesystem;

// Builds one scan result. The defaults describe a valid, unmanaged x64 runtime, so a call in the
// list spells out just what makes its entry special.
JavaRuntime found(std::string path, std::uint32_t major, bool valid = true, bool managed = false,
                  JavaArch arch = JavaArch::x64) {
  JavaRuntime r;
  r.path = std::move(path);
  r.major_version = major;
  r.is_valid = valid;
  r.is_managed = managed;
  r.arch = arch;
  return r;
}

// For major version 17 the scan list is walked from the top: 21 has the wrong major, the next
// entry is managed, the third is invalid, so 17.0.10 wins. Its aarch64 architecture does not rule
// it out on an x64 machine; it is passed on in the result. Disabling 17.0.10 moves the choice to
// 17.0.2.
TEST(ResolveJava, InstanceThenVendorThenSystem) {
  testing::TempDir dir;
  auto runtime_root = dir.path() / "runtime";
  auto vendor_java = runtime_root / "linux_amd64/java-runtime-gamma/bin/java";
  // This is the one vendor runtime on disk. Cases asking for java-runtime-gamma on x64 can find
  // it, while jre-legacy has no file and must fall through to the scan.
  test::write_file(vendor_java, "#!/bin/sh\n", 0755);

  platform::PlatformInfo linux_x64;
  linux_x64.os_family = platform::OsFamily::Linux;
  linux_x64.arch = platform::Arch::X64;
  platform::PlatformInfo linux_arm = linux_x64;
  linux_arm.arch = platform::Arch::Arm;

  // Already ordered best first, as a scan returns them.
  std::vector<JavaRuntime> machine = {
      found("/opt/jdk-21/bin/java", 21),
      found("/managed/jdk-17/bin/java", 17, true, true),
      found("/broken/jdk-17/bin/java", 17, false),
      found("/usr/lib/jvm/jdk-17.0.10/bin/java", 17, true, false, JavaArch::aarch64),
      found("/usr/lib/jvm/jdk-17.0.2/bin/java", 17),
  };
  struct Case {
    std::string name;
    // In the disabled list a doubled slash still names the same path, so 17.0.10 is skipped. The
    // entry with "x/.." is not folded into the 17.0.2 path, so that runtime stays available.
    JavaRequirement requirement;
    platform::PlatformInfo platform;
    std::variant<ResolvedJava, ErrorKind> expected;
    // An empty text means that no log line is checked for the case.
    std::string log_line;
  } cases[] = {
      {"instance Java, used unchecked",
       {.component = "java-runtime-gamma",
        .java_path = "/nowhere/java",
        .major_version = 17,
        .prefer_mojang_java = true},
       linux_x64,
       ResolvedJava{"/nowhere/java", JavaArch::unknown},
       "Using instance-specific Java: /nowhere/java"},
      {"empty instance Java counts as none",
       {.component = "java-runtime-gamma", .java_path = "", .major_version = 17, .prefer_mojang_java = true},
       linux_x64,
       ResolvedJava{vendor_java, JavaArch::x64},
       "Using Mojang-provided Java: " + vendor_java.string()},
      {"vendor Java missing",
       {.component = "jre-legacy", .major_version = 17, .prefer_mojang_java = true},
       linux_x64,
       ResolvedJava{"/usr/lib/jvm/jdk-17.0.10/bin/java", JavaArch::aarch64},
       "Mojang-provided Java not found at " + (runtime_root / "linux_amd64/jre-legacy/bin/java").string() +
           ", falling back to system Java"},
      {"vendor Java not preferred",
       {.component = "java-runtime-gamma", .major_version = 17},
       linux_x64,
       ResolvedJava{"/usr/lib/jvm/jdk-17.0.10/bin/java", JavaArch::aarch64},
       "Using system Java: /usr/lib/jvm/jdk-17.0.10/bin/java"},
      {"platform without vendor runtimes",
       {.component = "java-runtime-gamma", .major_version = 21, .prefer_mojang_java = true},
       linux_arm,
       ResolvedJava{"/opt/jdk-21/bin/java", JavaArch::x64},
       "Using system Java: /opt/jdk-21/bin/java"},
      {"disabled as a path, not as text",
       {.disabled_java_runtime = {"/usr/lib/jvm//jdk-17.0.10/bin/java", "/usr/lib/jvm/x/../jdk-17.0.2/bin/java"},
        .component = "c",
        .major_version = 17},
       linux_x64,
       ResolvedJava{"/usr/lib/jvm/jdk-17.0.2/bin/java", JavaArch::x64},
       "Using system Java: /usr/lib/jvm/jdk-17.0.2/bin/java"},
      {"nothing of that major version",
       {.component = "c", .major_version = 8},
       linux_x64,
       ErrorKind::NoSuitableJavaRuntime,
       ""},
  };
  for (const auto& c : cases) {
    // A fresh recorder for each case, set up before the call, keeps a line logged by an earlier
    // case from satisfying a later one.
    testing::LogRecorder log{std::string(kResolveTarget), testing::LogRecorder::Form::TargetAndMessage};
    auto got = resolve_mojang_java(c.requirement, ResolveContext{runtime_root, c.platform, [&] { return machine; }});
    std::vector<std::string> lines;
    // Cuts off the target prefix up to and including "] ", leaving the bare message to compare.
    for (const auto& line : log.lines()) lines.push_back(line.substr(line.find("] ") + 2));
    if (auto* want = std::get_if<ResolvedJava>(&c.expected)) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(*got, *want) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().kind, std::get<ErrorKind>(c.expected)) << c.name;
    }
    if (!c.log_line.empty()) {
      // The expected line has to be among those logged; further lines are allowed.
      EXPECT_NE(std::ranges::find(lines, c.log_line), lines.end()) << c.name;
    }
  }

  // No instance path is set and the vendor runtime is not preferred, so the resolver has to call
  // the scan. The exception must not escape: its text becomes the message of an Aborted error.
  auto aborted = resolve_mojang_java({.component = "c", .major_version = 17},
                                     ResolveContext{runtime_root, linux_x64, []() -> std::vector<JavaRuntime> {
                                                      throw std::runtime_error("scan failed");
                                                    }});
  EXPECT_EQ(aborted.error(), Error::with(ErrorKind::Aborted, "scan failed"));
}

}  // namespace
}  // namespace tovel::java_runtime
