// The Java scan driven the way the interface drives it, through the browser
// bridge of a real launcher process, on this machine's real JDK 17.

#include <gtest/gtest.h>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/json.hpp"
#include "tovel/testing/bridge_answers.hpp"
#include "tovel/testing/launcher_process.hpp"

namespace tovel {
namespace {

namespace fs = std::filesystem;
using testing::LauncherProcess;
using testing::TempDataRoot;

TEST(JavaScanThroughBridge, ListsTheRealJdkAndAnswersAgainFromTheCache) {
  TempDataRoot root;
  // A Java home that counts its probes and notes any of the launcher's own
  // variables it was given, and a vendor runtime in the data folder.
  auto counting = root.dir() / "counting-jdk";
  auto probes = root.dir() / "probes.log";
  auto script = "#!/bin/sh\nenv | grep ^TOVEL_ >> '" + probes.string() + "'\necho probed >> '" + probes.string() +
                "'\necho '    java.version = 11.0.21' >&2\necho '    java.vendor = BellSoft' >&2\n";
  fs::create_directories(counting / "bin");
  ASSERT_TRUE(core::write_file_atomic(counting / "bin" / "java", script, 0755));
  auto managed = root.data_root() / "runtime/linux_amd64/java-runtime-gamma/bin/java";
  fs::create_directories(managed.parent_path());
  ASSERT_TRUE(core::write_file_atomic(managed, "#!/bin/sh\necho '    java.version = 17.0.8' >&2\n", 0755));

  LauncherProcess launcher(TOVEL_LAUNCHER_BIN, root,
                           {{"JAVA_HOME", counting.string()},
                            {"TOVEL_BRIDGE_TOKEN", "bridge-secret"},
                            {"TOVEL_CURSEFORGE_API_KEY", "curseforge-secret"}});
  auto first = ok_of(launcher.invoke("plugin:java-runtime|cmd_scan_java"));
  ASSERT_TRUE(first.contains("runtimes") && first.contains("groups")) << first.dump();

  auto jdk17 = fs::canonical("/usr/lib/jvm/java-17-openjdk-amd64/bin/java").string();
  const core::Json* group17 = nullptr;
  for (const auto& g : first["groups"]) {
    if (g["major_version"] == 17) group17 = &g;
  }
  ASSERT_NE(group17, nullptr) << first.dump();
  bool real_found = false, managed_found = false;
  for (const auto& r : (*group17)["runtimes"]) {
    if (r["path"] == jdk17) {
      real_found = true;
      EXPECT_EQ(r["vendor"], "open_jdk");
      EXPECT_EQ(r["arch"], "x64");
      EXPECT_EQ(r["is_jdk"], true);
      EXPECT_EQ(r["is_valid"], true);
      EXPECT_EQ(r["is_managed"], false);
    }
    if (r["path"] == fs::canonical(managed).string()) {
      managed_found = true;
      EXPECT_EQ(r["is_managed"], true);
    }
  }
  EXPECT_TRUE(real_found) << first.dump();
  EXPECT_TRUE(managed_found) << first.dump();
  auto counted = fs::canonical(counting / "bin" / "java").string();
  EXPECT_NE(first.dump().find(counted), std::string::npos) << first.dump();
  EXPECT_EQ(core::read_file(probes).value_or(""), "probed\n");

  // Within 30 seconds the same answer comes back and no Java is started.
  auto second = ok_of(launcher.invoke("plugin:java-runtime|cmd_scan_java"));
  EXPECT_EQ(second, first);
  EXPECT_EQ(core::read_file(probes).value_or(""), "probed\n");
}

}  // namespace
}  // namespace tovel
