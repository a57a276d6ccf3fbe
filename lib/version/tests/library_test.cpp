/*
 * Tests how library entries become downloadable files with a path, an address and, where given, a
 * size and digest. Most tests feed JSON text through the local resolve helper with a fixed machine
 * and base address, then compare the full result or the error. The tables cover rules, native
 * classifiers, names without download data, malformed entries and paths that must be refused. The
 * last tests run a complete published version on two systems and pin the default argument
 * templates.
 */
#include <gtest/gtest.h>

#include "machines.hpp"
#include "tovel/version/library.hpp"
#include "tovel/version/version.hpp"

namespace tovel::version {
namespace {

using namespace testing;

constexpr std::string_view kBase = "https://libraries.example/";

// Core::Json::parse throws on malformed text, so the cases must be valid JSON; the errors under
// test come from resolve_library. The elements are copied into a vector because that is the form
// the list is passed in.
std::expected<std::vector<ResolvedLibrary>, VersionError> resolve(std::string_view libraries,
                                                                  const platform::PlatformInfo& machine) {
  auto array = core::Json::parse(libraries);
  std::vector<core::Json> list(array.begin(), array.end());
  return resolve_library(list, machine, kBase);
}

// Takes the path before the address, while the record holds them the other way round. Both are
// strings, so a swap would compile. Size and sha1 default to empty, which is what a library known
// only by its name gets.
ResolvedLibrary artifact(std::string path, std::string url, std::optional<std::uint64_t> size = {},
                         std::optional<std::string> sha1 = {}) {
  return {LibraryKind::Artifact, size, std::move(url), std::move(path), std::move(sha1)};
}

ResolvedLibrary native(std::string path, std::string url, std::optional<std::uint64_t> size = {},
                       std::optional<std::string> sha1 = {}) {
  return {LibraryKind::Native, size, std::move(url), std::move(path), std::move(sha1)};
}

// One document serves four cases. Windows has a ${arch} placeholder with 32 and 64 classifiers to
// choose from, Linux names a classifier that has no entry, and macOS has no natives member at all.
constexpr const char* kWindowsNatives = R"([{
  "name": "tv.twitch:twitch-platform:5.16",
  "natives": {"windows": "natives-windows-${arch}", "linux": "natives-linux"},
  "downloads": {
    "artifact": {"path": "tv/twitch/twitch-platform/5.16/twitch-platform-5.16.jar", "url": "https://a/p.jar"},
    "classifiers": {
      "natives-windows-32": {"path": "w32.jar", "url": "https://a/w32.jar", "sha1": "32", "size": 32},
      "natives-windows-64": {"path": "w64.jar", "url": "https://a/w64.jar", "sha1": "64", "size": 64}
    }
  }
}])";

TEST(Libraries, Resolution) {
  struct Case {
    const char* name;
    std::string libraries;
    // A reference is enough here because the machines are namespace-scope constants that outlive
    // the table.
    const platform::PlatformInfo& machine;
    std::vector<ResolvedLibrary> out;
  };
  // Where no path is given it is built from the name: a.b.c:lib:1.0 becomes
  // a/b/c/lib/1.0/lib-1.0.jar, and a native classifier goes in before .jar. That path is appended
  // to the entry's own url if it has one, otherwise to kBase. The feature case expects nothing
  // because its single rule needs x, which is not enabled.
  const Case cases[] = {
      {"clientreq false is skipped, true or odd is kept",
       R"([{"name": "a:b:1", "clientreq": false}, {"name": "a:c:1", "clientreq": true}, {"name": "a:d:1", "clientreq": "no"}])",
       linux_x64,
       {artifact("a/c/1/c-1.jar", "https://libraries.example/a/c/1/c-1.jar"),
        artifact("a/d/1/d-1.jar", "https://libraries.example/a/d/1/d-1.jar")}},
      {"rules for another system",
       R"([{"name": "a:b:1", "rules": [{"action": "allow", "os": {"name": "osx"}}]}])",
       windows_x64,
       {}},
      {"rules with features are decided with none enabled",
       R"([{"name": "a:b:1", "rules": [{"action": "allow", "features": {"x": true}}]}])",
       linux_x64,
       {}},
      {"windows natives take the 64-bit classifier, not the artifact",
       kWindowsNatives,
       windows_x64,
       {native("w64.jar", "https://a/w64.jar", 64, "64")}},
      {"the same on a 32-bit machine",
       kWindowsNatives,
       windows_x86,
       {native("w64.jar", "https://a/w64.jar", 64, "64")}},
      {"natives for linux without a classifier entry use the Maven rule",
       kWindowsNatives,
       linux_x64,
       {native("tv/twitch/twitch-platform/5.16/twitch-platform-5.16-natives-linux.jar",
               "https://libraries.example/tv/twitch/twitch-platform/5.16/twitch-platform-5.16-natives-linux.jar")}},
      {"no natives for this system: the artifact",
       kWindowsNatives,
       macos_arm,
       {artifact("tv/twitch/twitch-platform/5.16/twitch-platform-5.16.jar", "https://a/p.jar")}},
      {"name only",
       R"([{"name": "a.b.c:lib:1.0"}])",
       linux_x64,
       {artifact("a/b/c/lib/1.0/lib-1.0.jar", "https://libraries.example/a/b/c/lib/1.0/lib-1.0.jar")}},
      {"name with its own repository",
       R"([{"name": "a.b.c:lib:1.0", "url": "https://maven.example/"}])",
       linux_x64,
       {artifact("a/b/c/lib/1.0/lib-1.0.jar", "https://maven.example/a/b/c/lib/1.0/lib-1.0.jar")}},
      {"natives by name",
       R"([{"name": "a.b:lib:1.0", "natives": {"linux": "natives-linux"}}])",
       linux_x64,
       {native("a/b/lib/1.0/lib-1.0-natives-linux.jar",
               "https://libraries.example/a/b/lib/1.0/lib-1.0-natives-linux.jar")}},
      {"natives member that is no string is no native",
       R"([{"name": "a:lib:1", "natives": {"linux": 1}}])",
       linux_x64,
       {artifact("a/lib/1/lib-1.jar", "https://libraries.example/a/lib/1/lib-1.jar")}},
      {"classifier entry read leniently",
       R"([{"name": "a:lib:1", "natives": {"linux": "n"},
            "downloads": {"classifiers": {"n": {"path": "n.jar", "url": "u", "sha1": 5, "size": 1.5}}}}])",
       linux_x64,
       {native("n.jar", "u")}},
      {"classifier entry without a path falls back on the name",
       R"([{"name": "a:lib:1", "natives": {"linux": "n"}, "downloads": {"classifiers": {"n": {"url": "u"}}}}])",
       linux_x64,
       {native("a/lib/1/lib-1-n.jar", "https://libraries.example/a/lib/1/lib-1-n.jar")}},
      {"artifact object",
       R"([{"name": "x", "downloads": {"artifact": {"path": "p/q.jar", "url": "u", "sha1": "s", "size": 9, "other": 1}}}])",
       linux_x64,
       {artifact("p/q.jar", "u", 9, "s")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = resolve(c.libraries, c.machine);
    // Stops at the first failing case, since reading *out without a value would be undefined. The
    // error text is evaluated only when the check fails.
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(*out, c.out);
  }
}

// A single bad entry fails the whole list: the first case begins with a valid library and still
// gives an error. The artifact object is read strictly, so a missing url or a negative size is a
// Json error, whereas the classifier entries in the table above tolerate wrong types.
TEST(Libraries, Failures) {
  struct Case {
    std::string libraries;
    VersionErrorKind kind;
    const char* text;
  };
  const Case cases[] = {
      {R"([{"name": "a:b:1"}, {"name": "a:b:1:natives-linux"}])", VersionErrorKind::BadVersionJson, "Bad Version JSON"},
      {R"([{"name": "a:b"}])", VersionErrorKind::BadVersionJson, "Bad Version JSON"},
      {R"([{"url": "https://x/"}])", VersionErrorKind::BadVersionJson, "Bad Version JSON"},
      {R"([5])", VersionErrorKind::BadVersionJson, "Bad Version JSON"},
      {R"([{"downloads": {"artifact": {"path": "p.jar"}}}])", VersionErrorKind::Json, "missing field `url`"},
      {R"([{"downloads": {"artifact": {"path": "p.jar", "url": "u", "size": -1}}}])", VersionErrorKind::Json,
       "expected u64"},
      {R"([{"downloads": {"artifact": {"path": 1, "url": "u"}}}])", VersionErrorKind::Json, "expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.libraries);
    // None of these cases has rules or natives, so one machine is enough.
    auto out = resolve(c.libraries, linux_x64);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, c.kind);
    // Looks for a fragment, so a Json error may carry further detail around it.
    EXPECT_NE(out.error().text().find(c.text), std::string::npos) << out.error().text();
  }
}

// Library paths come from downloaded documents and are joined to the
// libraries folder: anything that could leave it is refused.
TEST(Libraries, PathsThatLeaveTheLibrariesFolderAreRefused) {
  // The check is on the form of the path and not on where it would end up: a/./b.jar and a//b.jar
  // stay inside the folder and are refused too. Backslashes and drive prefixes are refused even
  // though the machine here is Linux.
  const char* artifact_paths[] = {"../../.ssh/authorized_keys",
                                  "a/../../b.jar",
                                  "/etc/x.jar",
                                  "C:/x.jar",
                                  "C:x.jar",
                                  "a\\..\\b.jar",
                                  "a/./b.jar",
                                  "a//b.jar",
                                  "",
                                  "a/"};
  for (const char* path : artifact_paths) {
    SCOPED_TRACE(path);
    // Brace lists of string-keyed pairs become JSON objects, so this builds downloads, artifact,
    // then path and url. Building it this way lets the JSON library escape the backslashes when
    // the value is dumped.
    core::Json library = {{"downloads", {{"artifact", {{"path", path}, {"url", "u"}}}}}};
    auto out = resolve(core::Json::array({library}).dump(), linux_x64);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, VersionErrorKind::BadVersionJson);
  }
  // The length 7 is passed explicitly because a plain C string would end at the zero byte, leaving
  // just "a". Dumping writes that byte as an escape, so it survives the trip through text.
  core::Json with_nul = {{"downloads", {{"artifact", {{"path", std::string("a\0b.jar", 7)}, {"url", "u"}}}}}};
  EXPECT_FALSE(resolve(core::Json::array({with_nul}).dump(), linux_x64));

  // Paths built from other members need the same check. The group, artifact and version of a name,
  // the classifier named under natives, and the path of a classifier entry each get a case that
  // tries to climb out.
  const char* libraries[] = {
      R"([{"name": "..:x:1"}])",
      R"([{"name": "a:..:1"}])",
      R"([{"name": "a:b:.."}])",
      R"([{"name": "a:b:1/../../../x"}])",
      R"([{"name": "a:lib:1", "natives": {"linux": "../../../x"}}])",
      R"([{"name": "a:lib:1", "natives": {"linux": "n"},
           "downloads": {"classifiers": {"n": {"path": "../n.jar", "url": "u"}}}}])",
  };
  for (const char* text : libraries) {
    SCOPED_TRACE(text);
    auto out = resolve(text, linux_x64);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, VersionErrorKind::BadVersionJson);
  }

  // The helpers are also called directly. A plain name may contain dots and dashes, as version ids
  // do, but neither a separator nor the parent folder name.
  EXPECT_TRUE(is_safe_relative_path("org/lwjgl/lwjgl/3.3.2/lwjgl-3.3.2-natives-linux.jar"));
  EXPECT_TRUE(is_plain_name("1.7.10-Forge10.13.4.1614-1.7.10"));
  EXPECT_FALSE(is_plain_name("a/b"));
  EXPECT_FALSE(is_plain_name(".."));
}

TEST(Libraries, PublishedVersionOnEachSystem) {
  auto doc = parse_version_json(read_text(vendor_version("1.7.10")));
  // Must hold before doc is dereferenced below.
  ASSERT_TRUE(doc);
  auto paths_on = [&](const platform::PlatformInfo& machine) {
    auto out = resolve_library(*doc->libraries, machine, kBase);
    // EXPECT is used because ASSERT expands to a bare return, which does not compile in a lambda
    // that returns a value.
    EXPECT_TRUE(out) << out.error().text();
    std::vector<std::string> natives;
    for (const auto& l : *out) {
      if (l.kind == LibraryKind::Native) natives.push_back(l.path);
    }
    return std::pair{out->size(), natives};
  };
  auto [windows_count, windows_natives] = paths_on(windows_x64);
  EXPECT_EQ(windows_natives,
            (std::vector<std::string>{
                "org/lwjgl/lwjgl/lwjgl-platform/2.9.1/lwjgl-platform-2.9.1-natives-windows.jar",
                "net/java/jinput/jinput-platform/2.0.5/jinput-platform-2.0.5-natives-windows.jar",
                "tv/twitch/twitch-platform/5.16/twitch-platform-5.16-natives-windows-64.jar",
                "tv/twitch/twitch-external-platform/4.5/twitch-external-platform-4.5-natives-windows-64.jar"}));
  auto [linux_count, linux_natives] = paths_on(linux_x64);
  EXPECT_EQ(linux_natives, (std::vector<std::string>{
                               "org/lwjgl/lwjgl/lwjgl-platform/2.9.1/lwjgl-platform-2.9.1-natives-linux.jar",
                               "net/java/jinput/jinput-platform/2.0.5/jinput-platform-2.0.5-natives-linux.jar"}));
  // Windows selects four natives and Linux two, and the difference in the totals is exactly that,
  // so the remaining libraries are equal in number on both.
  EXPECT_EQ(windows_count, linux_count + 2);
}

// Pins the length and the ends of both templates. The first JVM argument contains literal quote
// characters: 20 characters of option, 20 of placeholder and 2 quotes make 42. The game list is 13
// pairs of option and value.
TEST(Libraries, Templates) {
  auto jvm = default_jvm_arguments();
  ASSERT_EQ(jvm.size(), 19u);
  EXPECT_EQ(jvm.front(), "\"-Djava.library.path=${natives_directory}\"");
  EXPECT_EQ(jvm.front().size(), 42u);
  EXPECT_EQ(jvm[16], "\"-Dlog4j2.formatMsgNoLookups=true\"");
  EXPECT_EQ(jvm[17], "-cp");
  EXPECT_EQ(jvm[18], "${classpath}");
  auto game = default_game_arguments();
  ASSERT_EQ(game.size(), 26u);
  EXPECT_EQ(game[24], "--height");
  EXPECT_EQ(game[25], "${resolution_height}");
  EXPECT_EQ(default_library_base().back(), '/');
}

}  // namespace
}  // namespace tovel::version
