// The older installers' bootstrapper on its own, with the real JDK and the
// fake legacy installer, and the form both bootstrappers are carried in.

#include <gtest/gtest.h>

#include "../src/installer_run.hpp"
#include "fake_installers.hpp"
#include "tovel/loader/bootstrappers.hpp"

namespace tovel::loader {
namespace {

// Returns an empty text both for a jar that cannot be opened and for a missing entry, so callers
// that expect content have to check the size.
std::string zip_entry(const std::filesystem::path& jar, const char* name) {
  int code = 0;
  zip_t* zip = zip_open(jar.c_str(), ZIP_RDONLY, &code);
  if (!zip) return {};
  std::string bytes;
  if (zip_file_t* file = zip_fopen(zip, name, 0)) {
    char buffer[4096];
    zip_int64_t n;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
    zip_fclose(file);
  }
  // Closes the archive without writing anything back.
  zip_discard(zip);
  return bytes;
}

void write_bytes(const std::filesystem::path& p, std::span<const unsigned char> bytes) {
  // A failed assertion leaves only this helper; the test is marked as failed, but the caller goes
  // on.
  ASSERT_TRUE(core::write_file_atomic(p, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
}

TEST(Bootstrappers, CarriedAsJava8Jars) {
  testing::TempDir dir;
  write_bytes(dir.path() / "driver.jar", kInstallerDriverJar);
  write_bytes(dir.path() / "bootstrap.jar", kBootstrapJar);
  auto driver = zip_entry(dir.path() / "driver.jar", "app/morvane/InstallerDriver.class");
  auto bootstrap = zip_entry(dir.path() / "bootstrap.jar", "app/morvane/Bootstrap.class");
  // The size checks make the read of byte 7 below valid, and they also fail when the entry is
  // missing. Bytes 6 and 7 of a class file hold the major version, high byte first, so 52 sits in
  // byte 7.
  ASSERT_GT(driver.size(), 8u);
  ASSERT_GT(bootstrap.size(), 8u);
  EXPECT_EQ(static_cast<unsigned char>(driver[7]), 52);  // class-file version of Java 8
  EXPECT_EQ(static_cast<unsigned char>(bootstrap[7]), 52);
  EXPECT_TRUE(zip_entry(dir.path() / "driver.jar", "META-INF/MANIFEST.MF").empty());
  EXPECT_NE(zip_entry(dir.path() / "bootstrap.jar", "META-INF/MANIFEST.MF").find("Main-Class: app.morvane.Bootstrap"),
            std::string::npos);
}

TEST(Bootstrappers, OlderInstallerBootstrapperOutcomes) {
  const std::string profile = R"({"install":{"target":"1.7.10-Forge"},"versionInfo":{"id":"1.7.10-Forge","x":1}})";
  const std::string version = R"({"id":"own-id","mainClass":"M"})";
  // Each case gives the resources and arguments of one run and what it must leave: the exit code,
  // the last line of output, a part of the error output and the id saved, if there is one.
  struct Case {
    const char* what;
    std::optional<std::string> profile;
    std::vector<std::string> args;  // after the data root; "-" for no data root either
    int exit;
    std::string out_last;
    std::string err_has;
    std::string installed;
  } cases[] = {
      {"no arguments", profile, {"-"}, 1, "", "Usage: bootstrapper <minecraft-dir> [target-version-id]", ""},
      {"chosen id", profile, {"1.7.10-forge-10.13"}, 0, "true", "", "1.7.10-forge-10.13"},
      {"profile's own id", profile, {}, 0, "true", "", "1.7.10-Forge"},
      {"second id field",
       R"({"install":{"target":"t"},"versionInfo":{"id":"v","libraries":[{"id":"other"}]}})",
       {"chosen"},
       1,
       "false",
       "Multiple candidates for field \"id\" in section \"versionInfo\"",
       ""},
      {"no install section",
       R"({"versionInfo":{"id":"v"}})",
       {"chosen"},
       1,
       "false",
       "Section \"install\" not found in install_profile.json",
       ""},
      {"no profile", std::nullopt, {"chosen"}, 1, "false", "/install_profile.json not found on the classpath", ""},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    auto root = dir.path() / "root";
    std::filesystem::create_directories(root);
    write_bytes(dir.path() / "bootstrap.jar", kBootstrapJar);
    std::map<std::string, std::string> entries{{"fake/version.json", version}};
    // Without a profile the entry is left out altogether, which is different from an empty one.
    if (c.profile) entries["install_profile.json"] = *c.profile;
    test::make_installer("legacy", dir.path() / "installer.jar", entries);
    core::ProcessSpec plan;
    plan.program = test::java();
    // Both jars share one class path, so the bootstrapper can find the installer's classes and its
    // install_profile.json. The ':' separator is the Unix form.
    plan.args = {"-cp", (dir.path() / "bootstrap.jar").string() + ":" + (dir.path() / "installer.jar").string(),
                 "app.morvane.Bootstrap"};
    // A lone "-" starts the program with no arguments, while an empty list still passes the data
    // root and leaves the id to be taken from the profile.
    if (c.args != std::vector<std::string>{"-"}) {
      plan.args.push_back(root.string());
      plan.args.insert(plan.args.end(), c.args.begin(), c.args.end());
    }
    auto result = core::run_process(std::move(plan), std::chrono::seconds(60));
    // A run that does not finish with a status ends the whole test, so later cases are not tried.
    ASSERT_TRUE(result && result->status) << c.what;
    EXPECT_EQ(result->status->code, c.exit) << c.what << "\n" << result->err;
    auto out = std::string(trim(result->out));
    // Takes the text after the last newline, or all of it when there is none: "a\ntrue" gives
    // "true". Earlier output of the installer therefore does not matter.
    auto last = out.substr(out.find_last_of('\n') == std::string::npos ? 0 : out.find_last_of('\n') + 1);
    EXPECT_EQ(last, c.out_last) << c.what;
    // An empty expected text is found in any output, so the successful cases check nothing here.
    EXPECT_NE(result->err.find(c.err_has), std::string::npos) << c.what << "\n" << result->err;
    if (!c.installed.empty()) {
      auto saved = test::read_text(root / "versions" / c.installed / (c.installed + ".json"));
      // The installer's version.json says "own-id", so finding the expected id shows that it was
      // replaced on saving.
      EXPECT_NE(saved.find("\"id\": \"" + c.installed + "\""), std::string::npos) << c.what << saved;
    }
  }
}

}  // namespace
}  // namespace tovel::loader
