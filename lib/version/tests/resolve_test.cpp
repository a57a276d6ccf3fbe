/*
 * Tests how a version document and its chain of parents become one resolved version. A test stores
 * parent documents in a temporary game folder, passes the child in as parsed JSON, and checks the
 * merged result or the error. Parents have to be stored before resolving, because they are looked
 * up on disk by id. The tests cover argument regrouping, the templates of legacy versions, merge
 * order, asset index lookup, inheritance loops and ids that could leave the versions folder.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "machines.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/version/resolve.hpp"

namespace tovel::version {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using Strings = std::vector<std::string>;

constexpr std::string_view kBase = "https://libraries.example/";

// GoogleTest builds a new fixture for each test, so tests share no stored versions.
class Resolve : public ::testing::Test {
 protected:
  tovel::testing::TempDir temp;
  // Initialised from temp, so it has to be declared after it: members are built in declaration
  // order.
  GameDirectories dirs = game_directories(temp.path());

  // Writes versions/<id>/<id>.json, the layout in which parents are looked up. Storing the same id
  // again replaces the document, which the asset index test relies on.
  void store(const std::string& id, const std::string& text) {
    fs::create_directories(dirs.versions / id);
    ASSERT_TRUE(core::write_file_atomic(dirs.versions / id / (id + ".json"), text));
  }
  void store_vendor(const std::string& id) { store(id, read_text(vendor_version(id))); }

  // Reports a parse failure without ending the test and returns an empty Version, because a
  // function that returns a value cannot use ASSERT. The message is evaluated only on failure,
  // when error() may be called.
  static Version doc(std::string_view text) {
    auto v = parse_version_json(text);
    EXPECT_TRUE(v) << v.error().text();
    return v ? *v : Version{};
  }

  std::expected<ResolvedVersion, VersionError> resolve(const Version& v, const platform::PlatformInfo& machine,
                                                       const Strings& features = {}) {
    return resolve_version(v, dirs, features, machine, kBase);
  }
  // For cases that must succeed. On failure it records the error text and returns an empty result,
  // so the checks after it fail as well.
  ResolvedVersion resolve_ok(const Version& v, const platform::PlatformInfo& machine = linux_x64,
                             const Strings& features = {}) {
    auto r = resolve(v, machine, features);
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : ResolvedVersion{};
  }
  // The counterpart for cases that must fail; an unexpected success is recorded and gives a
  // default error.
  VersionError resolve_error(const Version& v) {
    auto r = resolve(v, linux_x64);
    EXPECT_FALSE(r);
    return r ? VersionError{} : r.error();
  }
};

// The game arguments expected when no feature is enabled. Placeholders stay unexpanded after
// resolving, and the order is part of the comparison.
const Strings kModernGame = {
    "--username",    "${auth_player_name}",  "--version",     "${version_name}",      "--gameDir", "${game_directory}",
    "--assetsDir",   "${assets_root}",       "--assetIndex",  "${assets_index_name}", "--uuid",    "${auth_uuid}",
    "--accessToken", "${auth_access_token}", "--clientId",    "${clientid}",          "--xuid",    "${auth_xuid}",
    "--userType",    "${user_type}",         "--versionType", "${version_type}"};
const Strings kModernJvm = {"-Djava.library.path=${natives_directory}",
                            "-Djna.tmpdir=${natives_directory}",
                            "-Dorg.lwjgl.system.SharedLibraryExtractPath=${natives_directory}",
                            "-Dio.netty.native.workdir=${natives_directory}",
                            "-Dminecraft.launcher.brand=${launcher_name}",
                            "-Dminecraft.launcher.version=${launcher_version}",
                            "-cp",
                            "${classpath}"};

Strings paths_of(const std::vector<ResolvedLibrary>& libraries) {
  Strings out;
  for (const auto& l : libraries) out.push_back(l.path);
  return out;
}

// The document has no parent, so nothing is stored first, and both inherits and version_files must
// stay empty.
TEST_F(Resolve, ModernVersionOnLinux) {
  auto r = resolve_ok(doc(read_text(vendor_version("1.20.4"))));
  EXPECT_EQ(r.id, "1.20.4");
  EXPECT_TRUE(r.inherits.empty());
  EXPECT_TRUE(r.version_files.empty());
  EXPECT_EQ(r.main_class, "net.minecraft.client.main.Main");
  EXPECT_EQ(r.minimum_launcher_version, 21);
  EXPECT_EQ(r.type, "release");
  EXPECT_EQ(r.java_version, (JavaVersion{"java-runtime-gamma", 17}));
  // Guards the two dereferences below.
  ASSERT_TRUE(r.asset_index);
  EXPECT_EQ(r.asset_index->id, "12");
  EXPECT_EQ(r.asset_index->sha1, "151b29085b587f6b54844ca15aa614835872c283");
  EXPECT_EQ(r.assets, "12");
  EXPECT_EQ(r.downloads.size(), 4u);
  EXPECT_EQ(r.logging.at("client").argument, "-Dlog4j.configurationFile=${path}");

  EXPECT_EQ(r.jvm_arguments, kModernJvm);
  EXPECT_EQ(r.game_arguments, kModernGame);

  // Fatal on a mismatch, because front() and back() on an empty vector are undefined.
  ASSERT_EQ(r.libraries.size(), 52u);
  EXPECT_EQ(r.libraries.front(),
            (ResolvedLibrary{LibraryKind::Artifact, 970546,
                             "https://libraries.minecraft.net/com/github/oshi/oshi-core/6.4.5/oshi-core-6.4.5.jar",
                             "com/github/oshi/oshi-core/6.4.5/oshi-core-6.4.5.jar",
                             "943ba26de047eb6b28fff47f5ee939a34eb5fc8e"}));
  EXPECT_EQ(r.libraries.back().path, "org/slf4j/slf4j-api/2.0.7/slf4j-api-2.0.7.jar");
  // Natives are picked out here by their path and not by LibraryKind. The list shows that only the
  // Linux variants passed their rules.
  Strings natives;
  for (const auto& path : paths_of(r.libraries)) {
    if (path.find("natives") != std::string::npos) natives.push_back(path);
  }
  EXPECT_EQ(natives, (Strings{"org/lwjgl/lwjgl-glfw/3.3.2/lwjgl-glfw-3.3.2-natives-linux.jar",
                              "org/lwjgl/lwjgl-jemalloc/3.3.2/lwjgl-jemalloc-3.3.2-natives-linux.jar",
                              "org/lwjgl/lwjgl-openal/3.3.2/lwjgl-openal-3.3.2-natives-linux.jar",
                              "org/lwjgl/lwjgl-opengl/3.3.2/lwjgl-opengl-3.3.2-natives-linux.jar",
                              "org/lwjgl/lwjgl-stb/3.3.2/lwjgl-stb-3.3.2-natives-linux.jar",
                              "org/lwjgl/lwjgl-tinyfd/3.3.2/lwjgl-tinyfd-3.3.2-natives-linux.jar",
                              "org/lwjgl/lwjgl/3.3.2/lwjgl-3.3.2-natives-linux.jar"}));
  // This library must not be among those chosen for Linux.
  EXPECT_TRUE(std::none_of(r.libraries.begin(), r.libraries.end(),
                           [](const auto& l) { return l.path.find("java-objc-bridge") != std::string::npos; }));
}

// The same document gives different lists for another machine. On 32-bit Windows two JVM arguments
// come before the common ones, and enabling has_custom_resolution appends the width and height
// options to the game arguments.
TEST_F(Resolve, ModernArgumentsFollowMachineAndFeatures) {
  Version v = doc(read_text(vendor_version("1.20.4")));
  auto windows = resolve_ok(v, windows_x86, {"has_custom_resolution"});
  Strings jvm = {"-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump", "-Xss1M"};
  jvm.insert(jvm.end(), kModernJvm.begin(), kModernJvm.end());
  EXPECT_EQ(windows.jvm_arguments, jvm);
  Strings game = kModernGame;
  game.insert(game.end(), {"--width", "${resolution_width}", "--height", "${resolution_height}"});
  EXPECT_EQ(windows.game_arguments, game);

  auto mac = resolve_ok(v, macos_arm);
  EXPECT_EQ(mac.jvm_arguments.front(), "-XstartOnFirstThread");
  EXPECT_EQ(mac.libraries.size(), 58u);  // both macOS native sets: their rules name no architecture
}

// Builds an expected game argument list from the default template. A listed option keeps its place
// and has its value replaced by one or more strings, and tail goes at the end. A change naming an
// option that the template does not contain has no effect, so new options belong in tail.
Strings template_with(std::initializer_list<std::pair<std::string, Strings>> changes, const Strings& tail) {
  Strings out;
  auto game = default_game_arguments();
  // Steps over pairs of option and value, which needs the template to have an even length.
  for (std::size_t i = 0; i < game.size(); i += 2) {
    out.push_back(game[i]);
    auto it = std::find_if(changes.begin(), changes.end(), [&](const auto& c) { return c.first == game[i]; });
    if (it == changes.end()) {
      out.push_back(game[i + 1]);
    } else {
      out.insert(out.end(), it->second.begin(), it->second.end());
    }
  }
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST_F(Resolve, LegacyVersionsUseTheTemplates) {
  auto r = resolve_ok(doc(read_text(vendor_version("1.7.10"))));
  EXPECT_EQ(r.jvm_arguments, default_jvm_arguments());
  // The document's own value for --assetIndex replaces the template's in place, while
  // --userProperties is not in the template and so goes to the end.
  EXPECT_EQ(r.game_arguments,
            template_with({{"--assetIndex", {"${assets_index_name}"}}}, {"--userProperties", "${user_properties}"}));
  EXPECT_EQ(r.java_version, (JavaVersion{"jre-legacy", 8}));
  EXPECT_EQ(r.minimum_launcher_version, 13);

  // The oldest versions start with bare values; they follow the option before them.
  auto alpha = resolve_ok(doc(read_text(vendor_version("a1.2.6"))));
  EXPECT_EQ(alpha.jvm_arguments, default_jvm_arguments());
  // --height is the last option of the template, so the bare player name and session from the
  // document end up after its value.
  EXPECT_EQ(alpha.game_arguments,
            template_with({{"--assetsDir", {"${game_assets}"}},
                           {"--height", {"${resolution_height}", "${auth_player_name}", "${auth_session}"}}},
                          {}));
  EXPECT_EQ(alpha.main_class, "net.minecraft.launchwrapper.Launch");
  EXPECT_EQ(alpha.asset_index->id, "pre-1.6");
}

// A loader profile adds its libraries and main class to the game it inherits from. The child is
// passed in directly, so version_files lists only the parent that was read from disk.
TEST_F(Resolve, FabricProfileOnTopOfItsGame) {
  store_vendor("1.20.4");
  auto r = resolve_ok(doc(read_text(fs::path(TOVEL_TEST_DATA) / "fabric-loader-0.15.11-1.20.4.json")));
  EXPECT_EQ(r.id, "fabric-loader-0.15.11-1.20.4");
  EXPECT_EQ(r.main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  EXPECT_EQ(r.inherits, Strings{"1.20.4"});
  EXPECT_EQ(r.version_files, std::vector<fs::path>{dirs.versions / "1.20.4" / "1.20.4.json"});
  // Libraries are joined child first: indexes 0 to 7 are the profile's own 8, and index 8 is the
  // first of the game's 52.
  ASSERT_EQ(r.libraries.size(), 8u + 52u);
  // The expected entry has neither size nor digest, and its address is the profile's repository
  // followed by the path.
  EXPECT_EQ(r.libraries[0], (ResolvedLibrary{LibraryKind::Artifact, std::nullopt,
                                             "https://maven.fabricmc.net/org/ow2/asm/asm/9.6/asm-9.6.jar",
                                             "org/ow2/asm/asm/9.6/asm-9.6.jar", std::nullopt}));
  EXPECT_EQ(r.libraries[7].path, "net/fabricmc/fabric-loader/0.15.11/fabric-loader-0.15.11.jar");
  EXPECT_EQ(r.libraries[8].path, "com/github/oshi/oshi-core/6.4.5/oshi-core-6.4.5.jar");
  // Arguments go the other way round from libraries: the parent's come first and the child's are
  // appended. The spaces inside the added value are kept, since elements of an argument list are
  // not split.
  Strings jvm = kModernJvm;
  jvm.push_back("-DFabricMcEmu= net.minecraft.client.main.Main ");
  EXPECT_EQ(r.jvm_arguments, jvm);
  EXPECT_EQ(r.game_arguments, kModernGame);
  EXPECT_EQ(r.asset_index->id, "12");
  EXPECT_EQ(r.downloads.at("client").size, 24445539u);
  EXPECT_EQ(r.java_version.majorVersion, 17);
  EXPECT_EQ(r.release_time, "2024-05-09T18:57:58+0000");
}

// --tweakClass is the option whose values add up. Two occurrences become one option followed by
// both class names, where any other repeated option would keep only its last values.
TEST_F(Resolve, LegacyForgeKeepsEveryTweakClass) {
  store_vendor("1.7.10");
  auto r = resolve_ok(doc(read_text(fs::path(TOVEL_TEST_DATA) / "1.7.10-Forge10.13.4.1614-OptiFine.json")));
  EXPECT_EQ(r.game_arguments,
            template_with({{"--assetIndex", {"${assets_index_name}"}}},
                          {"--userProperties", "${user_properties}", "--tweakClass",
                           "cpw.mods.fml.common.launcher.FMLTweaker", "optifine.OptiFineForgeTweaker"}));
  EXPECT_EQ(r.jvm_arguments, default_jvm_arguments());
  EXPECT_EQ(r.main_class, "net.minecraft.launchwrapper.Launch");
  EXPECT_EQ(r.libraries.front().url,
            "https://maven.minecraftforge.net/net/minecraftforge/forge/1.7.10-10.13.4.1614-1.7.10/"
            "forge-1.7.10-10.13.4.1614-1.7.10.jar");
  // This library has no repository of its own, so its address starts with kBase.
  EXPECT_EQ(r.libraries[1].url, "https://libraries.example/net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar");
  EXPECT_EQ(r.asset_index->id, "1.7.10");

  // The second profile inherits from a different game, which must be on disk before it is
  // resolved.
  store_vendor("1.12.2");
  auto forge = resolve_ok(doc(read_text(fs::path(TOVEL_TEST_DATA) / "loaders/forge-1.12.2-14.23.5.2859.json")));
  // --versionType is already in the template, so the profile's value replaces the default in place
  // and only the tweak class is appended.
  EXPECT_EQ(forge.game_arguments,
            template_with({{"--assetIndex", {"${assets_index_name}"}}, {"--versionType", {"Forge"}}},
                          {"--tweakClass", "net.minecraftforge.fml.common.launcher.FMLTweaker"}));
  // An empty logging object of the child replaces the parent's.
  EXPECT_TRUE(forge.logging.empty());
}

// The child's main class wins, and its missing type and Java version come from the parent.
// Arguments run parent first and libraries child first.
TEST_F(Resolve, MergeRules) {
  store("parent", R"({"id": "parent", "mainClass": "P", "minimumLauncherVersion": 21, "type": "release",
      "arguments": {"game": ["--p", "1"], "jvm": ["-Dp"]}, "libraries": [{"name": "a:shared:1"}, {"name": "a:p:1"}],
      "assetIndex": {"id": "5", "size": 1, "totalSize": 2, "url": "u"},
      "downloads": {"client": {"sha1": "c", "size": 1, "url": "c"}, "server": {"sha1": "s", "size": 1, "url": "s"}},
      "javaVersion": {"component": "java-runtime-delta", "majorVersion": 21}})");
  auto r = resolve_ok(doc(R"({"id": "child", "inheritsFrom": "parent", "mainClass": "C",
      "arguments": {"game": ["--c", "2"], "jvm": ["-Dc"]}, "libraries": [{"name": "a:c:1"}, {"name": "a:shared:1"}],
      "downloads": {"server": {"sha1": "t", "size": 2, "url": "t"}}})"));
  EXPECT_EQ(r.id, "child");
  EXPECT_EQ(r.main_class, "C");
  EXPECT_EQ(r.type, "release");
  EXPECT_EQ(r.game_arguments, (Strings{"--p", "1", "--c", "2"}));
  EXPECT_EQ(r.jvm_arguments, (Strings{"-Dp", "-Dc"}));
  // Duplicates are kept: a:shared:1 appears once from each document, with the child's copy ahead
  // of the parent's.
  EXPECT_EQ(paths_of(r.libraries),
            (Strings{"a/c/1/c-1.jar", "a/shared/1/shared-1.jar", "a/shared/1/shared-1.jar", "a/p/1/p-1.jar"}));
  // Downloads merge by key: the child replaces server and leaves the parent's client in place.
  EXPECT_EQ(r.downloads.at("client").url, "c");
  EXPECT_EQ(r.downloads.at("server").url, "t");
  EXPECT_EQ(r.java_version.component, "java-runtime-delta");

  // Both argument forms in one modern version are regrouped together.
  auto both = resolve_ok(doc(R"({"id": "both", "mainClass": "M", "minimumLauncherVersion": 21,
      "libraries": [{"name": "a:b:1"}], "arguments": {"game": ["--a", "1", "--b", "2"]},
      "minecraftArguments": "--a\u3000x  --tweakClass T1 --c 3 --tweakClass T2"})"));
  // The arguments list is taken first, then the string. --a starts with 1, is overwritten by x and
  // keeps its first position, --b stays, and T1 and T2 gather behind one --tweakClass. The
  // ideographic space U+3000 and the double space both act as separators.
  EXPECT_EQ(both.game_arguments, (Strings{"--a", "x", "--b", "2", "--tweakClass", "T1", "T2", "--c", "3"}));

  // In a legacy chain the lists restart at each version.
  store("old", R"({"id": "old", "mainClass": "M", "minecraftArguments": "--username old --extra e",
      "libraries": [{"name": "a:b:1"}], "assetIndex": {"id": "legacy", "size": 1, "totalSize": 2, "url": "u"},
      "downloads": {"client": {"sha1": "c", "size": 1, "url": "c"}}})");
  // The empty id falls back on the parent's. The child's argument string replaces the parent's
  // altogether, so --extra e disappears and only --username differs from the template.
  auto legacy = resolve_ok(doc(R"({"id": "", "inheritsFrom": "old", "minecraftArguments": "--username child"})"));
  EXPECT_EQ(legacy.id, "old");
  EXPECT_EQ(legacy.game_arguments, template_with({{"--username", {"child"}}}, {}));
  EXPECT_EQ(legacy.java_version, (JavaVersion{"jre-legacy", 8}));
}

// Each option stays where it first appears. --a has 1, then 2 and 3, then nothing, and the last
// occurrence wins, so it ends up bare. --b goes from nothing to x, and --tweakClass collects T and
// U. The words before the first option stay in front.
TEST_F(Resolve, RegroupingKeepsLeadingPiecesAndTheLastValuesOfARepeatedOption) {
  auto r = resolve_ok(doc(R"({"id": "crafted", "mainClass": "M", "minimumLauncherVersion": 21,
      "libraries": [{"name": "a:b:1"}], "arguments": {"game": ["lead", "on", "--a", "1"]},
      "minecraftArguments": "--b --a 2 3 --tweakClass T --b x --tweakClass U --a --c"})"));
  EXPECT_EQ(r.game_arguments, (Strings{"lead", "on", "--a", "--b", "x", "--tweakClass", "T", "U", "--c"}));
}

// A version without a parent or an index of its own may borrow the index of the stored version
// that assets names. The three steps try that version absent, present and unreadable, and a failed
// lookup leaves the index empty without failing the resolution.
TEST_F(Resolve, AssetIndexOfALoneVersion) {
  Version lone = doc(R"({"id": "lone", "mainClass": "M", "libraries": [{"name": "a:b:1"}], "assets": "shared"})");
  EXPECT_FALSE(resolve_ok(lone).asset_index);
  store("shared", R"({"id": "shared", "assetIndex": {"id": "shared", "size": 1, "totalSize": 2, "url": "u"}})");
  EXPECT_EQ(resolve_ok(lone).asset_index->id, "shared");
  store("shared", "not json");
  EXPECT_FALSE(resolve_ok(lone).asset_index);
}

// A missing parent gives Io with the system's message, and an unparsable one gives Json with the
// position. Missing required parts give BadVersionJson.
TEST_F(Resolve, Failures) {
  // Has everything but an asset index. Inheriting from it is an error, although a version without
  // a parent may lack the index, as the test above shows.
  store("no-index", R"({"id": "no-index", "mainClass": "M", "libraries": [{"name": "a:b:1"}],
      "downloads": {"client": {"sha1": "c", "size": 1, "url": "c"}}})");
  store("broken", R"({"id": "broken", "mainClass": 5})");
  store("bad-library", R"({"id": "bad-library", "libraries": [{"name": "a:b"}]})");
  struct Case {
    const char* version;
    VersionErrorKind kind;
    const char* text;
  };
  const Case cases[] = {
      {R"({"id": "a", "inheritsFrom": "missing", "mainClass": "M", "libraries": [{"name": "a:b:1"}]})",
       VersionErrorKind::Io, "No such file or directory"},
      {R"({"id": "a", "inheritsFrom": "broken"})", VersionErrorKind::Json,
       "invalid type: integer `5`, expected a string at line 1 column"},
      {R"({"id": "a", "inheritsFrom": "bad-library", "mainClass": "M"})", VersionErrorKind::BadVersionJson,
       "Bad Version JSON"},
      {R"({"id": "a", "libraries": [{"name": "a:b:1"}]})", VersionErrorKind::BadVersionJson, "Bad Version JSON"},
      {R"({"id": "a", "mainClass": "M", "libraries": []})", VersionErrorKind::BadVersionJson, "Bad Version JSON"},
      {R"({"id": "a", "inheritsFrom": "no-index"})", VersionErrorKind::BadVersionJson, "Bad Version JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    auto e = resolve_error(doc(c.version));
    EXPECT_EQ(e.kind, c.kind);
    // A fragment is enough, because the column number after it is left open.
    EXPECT_NE(e.text().find(c.text), std::string::npos) << e.text();
  }
}

TEST_F(Resolve, InheritanceLoopsEnd) {
  // The body holds a main class, libraries, an asset index and a client download, so the loop is
  // what remains to cause the error. It lacks the outer closing brace, which each store call adds.
  const char* body = R"("mainClass": "M", "libraries": [{"name": "a:b:1"}],
      "assetIndex": {"id": "i", "size": 1, "totalSize": 2, "url": "u"}, "downloads": {"client": {"sha1": "c", "size": 1, "url": "c"}})";
  store("self", std::string(R"({"id": "self", "inheritsFrom": "self", )") + body + "}");
  store("b", std::string(R"({"id": "b", "inheritsFrom": "c", )") + body + "}");
  store("c", std::string(R"({"id": "c", "inheritsFrom": "d", )") + body + "}");
  store("d", std::string(R"({"id": "d", "inheritsFrom": "b", )") + body + "}");
  // self is its own parent, and b leads through c and d back to b. The test also shows that
  // resolving ends, since an unchecked loop would run forever.
  for (const char* start : {"self", "b"}) {
    SCOPED_TRACE(start);
    auto v = parse_version_json(read_text(dirs.versions / start / (std::string(start) + ".json")));
    ASSERT_TRUE(v);
    EXPECT_EQ(resolve_error(*v), VersionError::bad_version_json());
  }
}

// Ids become folder and file names: one that could point outside the versions
// folder is refused before anything is read.
TEST_F(Resolve, UnsafeIdsAreRefused) {
  // Puts a complete version document beside the versions folder, so that the target of an escaping
  // id has real content.
  fs::create_directories(temp.path() / "outside");
  ASSERT_TRUE(core::write_file_atomic(temp.path() / "outside" / "outside.json",
                                      R"({"id": "outside", "mainClass": "M", "libraries": [{"name": "a:b:1"}],
      "assetIndex": {"id": "i", "size": 1, "totalSize": 2, "url": "u"}, "downloads": {"client": {"sha1": "c", "size": 1, "url": "c"}}})"));
  // The length 3 keeps the zero byte in the last id, which would otherwise be cut to "a".
  for (const std::string& id :
       Strings{"../outside", "..", ".", "", "a/b", "C:outside", "..\\outside", "/etc", std::string("a\0b", 3)}) {
    SCOPED_TRACE(id);
    // The version is filled in directly, so the ids need no JSON escaping.
    Version v;
    v.id = "child";
    v.inheritsFrom = id;
    // The kind matters: a parent that is merely missing gives Io, so BadVersionJson shows that the
    // id itself was refused.
    EXPECT_EQ(resolve_error(v), VersionError::bad_version_json());
  }
  // Both names are checked, assets as well as the id of the asset index. The last case has a valid
  // index and is still refused because of its assets value.
  const char* assets_cases[] = {
      R"({"id": "a", "mainClass": "M", "libraries": [{"name": "a:b:1"}], "assets": "../outside"})",
      R"({"id": "a", "mainClass": "M", "libraries": [{"name": "a:b:1"}], "assets": "x",
          "assetIndex": {"id": "../../index", "size": 1, "totalSize": 2, "url": "u"}})",
      R"({"id": "a", "mainClass": "M", "libraries": [{"name": "a:b:1"}], "assets": "a/b",
          "assetIndex": {"id": "x", "size": 1, "totalSize": 2, "url": "u"}})",
  };
  for (const char* text : assets_cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(resolve_error(doc(text)), VersionError::bad_version_json());
  }
}

// Needs no game folder, so it does not use the fixture. A kind with fixed wording is written
// without a message member, while Io carries its detail there.
TEST(VersionErrors, Records) {
  EXPECT_EQ(core::dump_compact(to_error_record(VersionError::bad_version_json())), R"({"kind":"BadVersionJson"})");
  EXPECT_EQ(VersionError::invalid_minecraft_version().text(), "Invalid Minecraft version");
  EXPECT_EQ(core::dump_compact(to_error_record(VersionError::io("No such file or directory"))),
            R"({"kind":"Io","message":"No such file or directory"})");
  // The three folders are derived from the root by name alone; /data does not have to exist.
  EXPECT_EQ(game_directories("/data"), (GameDirectories{"/data", "/data/libraries", "/data/assets", "/data/versions"}));
}

}  // namespace
}  // namespace tovel::version
