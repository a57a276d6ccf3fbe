/*
 * Checks how a mod file on disk is read into records, using jars and metadata from real mods as
 * well as small archives built on the spot in a temporary directory. Most tests follow one path:
 * build or pick an archive, pass it to read_mod_jar, then compare the records, folded into one
 * line by summary, or the kind and start of the error. The outer mod comes first and mods from
 * nested jars follow it. Further tests cover the limits on nesting, record count and icon size,
 * the manifest parser, and the JSON form in which records are stored and read back.
 */
#include "tovel/content/mod_metadata.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "jar_builder.hpp"
#include "mod_readers.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::content {
namespace {

namespace fs = std::filesystem;
using core::OJson;
using testing::Entries;
using testing::write_zip;

const fs::path kMods = fs::path(TOVEL_TEST_DATA) / "mods";

// Takes a path below the metadata folder and returns the raw bytes, which are then packed into a
// jar under the entry name the reader looks for.
std::string metadata(const std::string& relative) { return testing::read_bytes(kMods / "metadata" / relative); }

// "name|version|loader|minecraft|java|mod_loader|authors" of a record: the members the interface shows.
std::string summary(const ResolvedMod& m) {
  // The dependency fields are dumped as JSON, so text keeps its quotes and a missing value shows
  // as null, which tells them apart. A lone version and a list of versions differ in the same way:
  // "1.8" against ["1.17","1.17.1"].
  std::string authors;
  for (const auto& a : m.authors) authors += (authors.empty() ? "" : ",") + a.name;
  return m.name + "|" + m.version.value_or("<null>") + "|" + std::string(loader_name(m.loader)) + "|" +
         m.depends.minecraft.dump() + "|" + m.depends.java.dump() + "|" + m.depends.mod_loader.dump() + "|" + authors;
}

// One jar from the test data and the records it must give, in order.
struct JarCase {
  const char* file;
  std::vector<const char*> records;  // summaries, outer first
};

// Runs over complete jars, covering Fabric, Forge and LiteLoader. A version of ${file.jarVersion}
// is expected as it stands where the placeholder could not be filled in, and a jar can yield a
// record without a version, as dummy-mod.jar does.
TEST(ModJar, EveryFixtureJarReadsToItsRecords) {
  const JarCase cases[] = {
      {"labrinth/basic-mod.jar", {"test|1.0.1|fabric|\">=1.20-\"|null|null|user"}},
      {"xmcl/fabric-sample.jar", {"AppleSkin|1.0.8|fabric|null|null|\">=0.4.0\"|squeek502"}},
      {"xmcl/fabric-sample-2.jar",
       {"Mod Menu|1.14.13+build.19|fabric|\">=1.16-\"|null|\">=0.9.0\"|Prospector,TerraformersMC"}},
      {"xmcl/sample-mod-1.13.jar", {"Just Enough Items|6.0.0.26|forge|null|null|\"[28.1.0,)\"|mezz"}},
      {"xmcl/sample-mod-1.13-no-deps.jar", {"Just Enough Items|${file.jarVersion}|forge|null|null|null|mezz"}},
      {"xmcl/sample-mod-1.13-no-deps-client-only.jar",
       {"Just Enough Items|${file.jarVersion}|forge|null|null|null|mezz"}},
      {"xmcl/sample-mod.jar", {"Sound Filters|0.8_for_1,8|forge|\"1.8\"|null|null|Tmtravlr"}},
      {"xmcl/sample-nei-mod.jar", {"Not Enough Items|1.0.5.118|forge|\"1.7.10\"|null|null|ChickenBones"}},
      {"xmcl/sample-ccc-mod.jar", {"CodeChicken Core|1.0.7.47|forge|\"1.7.10\"|null|null|ChickenBones"}},
      {"xmcl/sample-mod.litemod", {"ArmorsHUDRevived|1.2.0|liteloader|\"1.12.r2\"|null|null|Shadow_Hawk"}},
      {"xmcl/tweak-class.jar", {"BetterFps|1.4.8|forge|null|null|null|Guichaguri"}},
      {"xmcl/dummy-mod.jar", {"FMLLoading|<null>|forge|null|null|null|"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = kMods / "jars" / c.file;
    auto mods = read_mod_jar(path);
    ASSERT_TRUE(mods) << mods.error().display();
    // Asserted rather than expected, because the loop below indexes the records by the number of
    // summaries.
    ASSERT_EQ(mods->size(), c.records.size());
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      EXPECT_EQ(summary((*mods)[i]), c.records[i]);
      EXPECT_EQ((*mods)[i].path, path.string());
      EXPECT_FALSE((*mods)[i].disabled);
    }
  }
  // The line breaks of a cccmod.info description become one escaped line break.
  auto ccc = read_mod_jar(kMods / "jars/xmcl/sample-ccc-mod.jar");
  // The loop above has already read this jar under an ASSERT, so the result is used here without
  // testing it again.
  EXPECT_EQ(ccc->at(0).description, "Base common code for all chickenbones mods.\nSupporters: JBoyJr");

  // A readable zip without mod metadata has its own error kind, distinct from the kind for broken
  // metadata.
  auto not_a_mod = read_mod_jar(kMods / "jars/labrinth/simple-zip.zip");
  ASSERT_FALSE(not_a_mod);
  EXPECT_EQ(not_a_mod.error().kind, ContentError::Kind::NotAModFile);
}

// The entry name is kept apart from the source path because the reader picks its parser by the
// name inside the jar. A null summary means that the file just has to read and give at least one
// record.
struct MetadataCase {
  const char* source;  // under metadata/
  const char* entry;   // its name inside the jar
  const char* summary;
};

// First packs single metadata files into a jar of their own, then rebuilds two larger layouts, one
// with a nested jar and one whose version is held in the manifest.
TEST(ModJar, RealMetadataFilesRead) {
  tovel::testing::TempDir dir;
  const MetadataCase cases[] = {
      {"mc-publish/fabric.mod.json", "fabric.mod.json",
       "Example Mod|0.1.0|fabric|[\"1.17\",\"1.17.1\"]|\">=16\"|\">=0.11.3\"|Author"},
      {"mc-publish/quilt.mod.json", "quilt.mod.json", nullptr},
      {"mc-publish/mods.toml", "META-INF/mods.toml",
       "Example Mod|0.1.0|forge|\"[1.17, 1.18)\"|\"[16,)\"|\"[34,)\"|Author"},
      {"mc-publish/neoforge.mods.toml", "META-INF/neoforge.mods.toml", nullptr},
      {"extracted/Clumps-neoforge-1.21.1-19.0.0.1/META-INF/neoforge.mods.toml", "META-INF/neoforge.mods.toml", nullptr},
      {"extracted/fabric-api-0.83.1+1.20.1/fabric.mod.json", "fabric.mod.json", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // The same jar is written again in each round, so a round must finish reading before the next
    // begins.
    const fs::path jar = dir.path() / "mod.jar";
    write_zip(jar, {{c.entry, metadata(c.source)}});
    auto mods = read_mod_jar(jar);
    ASSERT_TRUE(mods) << mods.error().display();
    ASSERT_FALSE(mods->empty());
    if (c.summary) {
      EXPECT_EQ(summary(mods->front()), c.summary);
    }
    // The record of the outer file comes first, and embedded is reserved for records found in
    // nested jars.
    EXPECT_FALSE(mods->front().embedded);
  }

  // The NeoForge jar-in-jar fixture: the declared nested jar adds its own record.
  const fs::path jamlib = kMods / "metadata/extracted/jamlib-neoforge-1.3.5+1.21.1/META-INF";
  const std::string nested = testing::zip_bytes(
      dir.path() / "inner.jar", {{"fabric.mod.json", R"({"schemaVersion":1,"id":"jankson","version":"1.2.3"})"}});
  write_zip(dir.path() / "jamlib.jar",
            {{"META-INF/neoforge.mods.toml", testing::read_bytes(jamlib / "neoforge.mods.toml")},
             {"META-INF/jarjar/metadata.json", testing::read_bytes(jamlib / "jarjar/metadata.json")},
             {"META-INF/jars/jankson-1.2.3.jar", nested}});
  auto mods = read_mod_jar(dir.path() / "jamlib.jar");
  ASSERT_TRUE(mods) << mods.error().display();
  ASSERT_EQ(mods->size(), 2u);
  EXPECT_EQ(mods->at(0).loader, ModLoaderKind::NeoForge);
  EXPECT_FALSE(mods->at(0).embedded);
  EXPECT_EQ(summary(mods->at(1)), "jankson|1.2.3|fabric|null|null|null|");
  EXPECT_TRUE(mods->at(1).embedded);
  // A nested record carries the path of the file on disk and not the entry name inside it.
  EXPECT_EQ(mods->at(1).path, (dir.path() / "jamlib.jar").string());

  // AppleSkin's version comes from the manifest beside its TOML file.
  const fs::path appleskin = kMods / "metadata/extracted/appleskin-neoforge-mc1.21-3.0.7/META-INF";
  write_zip(dir.path() / "appleskin.jar",
            {{"META-INF/neoforge.mods.toml", testing::read_bytes(appleskin / "neoforge.mods.toml")},
             {"META-INF/MANIFEST.MF", testing::read_bytes(appleskin / "MANIFEST.MF")}});
  auto apple = read_mod_jar(dir.path() / "appleskin.jar");
  ASSERT_TRUE(apple) << apple.error().display();
  EXPECT_EQ(apple->at(0).version, "3.0.7+mc1.21");
}

// An archive that must be refused, with the error kind and the text its message has to begin with.
// Matching just the start leaves the wording of the JSON and TOML parsers out of the test.
struct MalformedCase {
  const char* what;
  Entries entries;
  ContentError::Kind kind;
  const char* message_start;
};

// Once a metadata file has been chosen, an error in it ends the read. There is no falling back to
// another format, even when the jar also holds a valid file of that kind.
TEST(ModJar, MalformedMetadataGivesItsError) {
  tovel::testing::TempDir dir;
  using K = ContentError::Kind;
  // The two precedence cases put a valid fabric.mod.json or cccmod.info beside a broken file and
  // still expect the error. For mcmod.info, bad syntax and members of the wrong type give
  // JSONParse, while content of the wrong overall shape, such as a bare 7, gives ModParseFailed.
  // modid and modId count as the same member, so a record with both is a duplicate, yet a
  // top-level object with modId alone is malformed. A schemaVersion of 1 is accepted and 256 is
  // out of range.
  const MalformedCase cases[] = {
      {"quilt syntax", {{"quilt.mod.json", "{"}}, K::ModParseFailed, "quilt.mod.json: "},
      {"quilt wins over a valid fabric file",
       {{"quilt.mod.json", R"({"schema_version":1})"},
        {"fabric.mod.json", R"({"schemaVersion":1,"id":"a","version":"1"})"}},
       K::ModParseFailed,
       "quilt.mod.json: missing field `quilt_loader`"},
      {"fabric without schemaVersion",
       {{"fabric.mod.json", R"({"id":"a","version":"1"})"}},
       K::ModParseFailed,
       "fabric.mod.json: missing field `schemaVersion`"},
      {"fabric schemaVersion out of range",
       {{"fabric.mod.json", R"({"schemaVersion":256,"id":"a","version":"1"})"}},
       K::ModParseFailed,
       "fabric.mod.json: "},
      {"fabric icon a number",
       {{"fabric.mod.json", R"({"schemaVersion":1,"id":"a","version":"1","icon":4})"}},
       K::ModParseFailed,
       "fabric.mod.json: data did not match any variant of untagged enum ModIcon"},
      {"fabric jars of strings",
       {{"fabric.mod.json", R"({"schemaVersion":1,"id":"a","version":"1","jars":["x"]})"}},
       K::ModParseFailed,
       "fabric.mod.json: "},
      {"fabric duplicate member",
       {{"fabric.mod.json", R"({"schemaVersion":1,"id":"a","id":"b","version":"1"})"}},
       K::ModParseFailed,
       "fabric.mod.json: "},
      {"quilt contributor not a string",
       {{"quilt.mod.json",
         R"({"schema_version":1,"quilt_loader":{"group":"g","id":"a","version":"1","metadata":{"contributors":{"x":1}}}})"}},
       K::ModParseFailed,
       "quilt.mod.json: "},
      {"litemod without name",
       {{"litemod.json", R"({"version":"1"})"}},
       K::ModParseFailed,
       "litemod.json: missing field `name`"},
      {"neoforge toml syntax",
       {{"META-INF/neoforge.mods.toml", "mods = [ ="}},
       K::ModParseFailed,
       "META-INF/neoforge.mods.toml: Failed to parse mod metadata: mods.toml: "},
      {"forge authors array",
       {{"META-INF/mods.toml", "authors=[\"a\"]\n[[mods]]\nmodId=\"x\"\n"}},
       K::ModParseFailed,
       "META-INF/mods.toml: Failed to parse mod metadata: mods.toml: "},
      {"mcmod.info syntax", {{"mcmod.info", "[{\"modid\":\"a\",}]"}}, K::JSONParse, ""},
      {"mcmod.info authorList a string", {{"mcmod.info", R"([{"modid":"a","authorList":"x"}])"}}, K::JSONParse, ""},
      {"mcmod.info boolean as text",
       {{"mcmod.info", R"([{"modid":"a","useDependencyInformation":"yes"}])"}},
       K::JSONParse,
       ""},
      {"mcmod.info modid twice", {{"mcmod.info", R"([{"modid":"a","modId":"b"}])"}}, K::JSONParse, ""},
      {"mcmod.info raw double line feed",
       {{"mcmod.info", "[{\"modid\":\"a\",\"description\":\"x\n\ny\"}]"}},
       K::JSONParse,
       ""},
      {"mcmod.info capital modId object",
       {{"mcmod.info", R"({"modId":"a"})"}},
       K::ModParseFailed,
       "malformed mcmod.info"},
      {"malformed mcmod.info beats a valid cccmod.info",
       {{"mcmod.info", "7"}, {"cccmod.info", R"([{"modid":"c"}])"}},
       K::ModParseFailed,
       "malformed mcmod.info"},
      {"manifest without tweaker headers", {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}}, K::NotAModFile, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path jar = dir.path() / "bad.jar";
    write_zip(jar, c.entries);
    auto mods = read_mod_jar(jar);
    ASSERT_FALSE(mods);
    EXPECT_EQ(mods.error().kind, c.kind);
    EXPECT_TRUE(mods.error().message.starts_with(c.message_start)) << mods.error().message;
  }
}

// Covers which metadata file wins when a jar has several, and how the file name decides the
// disabled flag.
TEST(ModJar, DispatchOrderAndFileName) {
  tovel::testing::TempDir dir;
  // minecraft appears twice: first as a bare name, then with "1.20", and the later one is what the
  // summary must show. quilt_loader has no versions and reads as "*". The null versions of x must
  // not make the file fail.
  const std::string quilt =
      R"({"schema_version":1,"quilt_loader":{"group":"g","id":"q","version":"1","depends":["minecraft",{"id":"java","versions":">=17"},{"id":"quilt_loader"},{"id":"minecraft","versions":"1.20"},{"id":"x","versions":null}]}})";
  const std::string fabric = R"({"schemaVersion":1,"id":"f","version":"2"})";
  const std::string toml = "[[mods]]\nmodId=\"t\"\n";
  // Quilt beats Fabric and NeoForge beats Forge, whatever the order of the entries. The endings
  // .disabled and .disable set the flag, but .JAR.DISABLED does not, so case matters. A byte order
  // mark and CRLF line ends are tolerated. A litemod's version is built as mcversion:revision,
  // 1.12:4 here, and a revision given as text counts as 0. TweakMetaFile is looked up under
  // META-INF, and splitting "a ,, b" trims the parts but keeps the gap as an author, hence "a,,b".
  struct Case {
    const char* file;
    Entries entries;
    const char* summary;
    bool disabled;
  } cases[] = {
      {"both.jar",
       {{"fabric.mod.json", fabric}, {"quilt.mod.json", quilt}},
       "q|1|quilt|\"1.20\"|\">=17\"|\"*\"|",
       false},
      {"forge.jar.disabled",
       {{"META-INF/mods.toml", toml}, {"META-INF/neoforge.mods.toml", "[[mods]]\nmodId=\"n\"\n"}},
       "n|<null>|neoforge|null|null|null|",
       true},
      {"f.jar.disable", {{"fabric.mod.json", fabric}}, "f|2|fabric|null|null|null|", true},
      {"f.JAR.DISABLED", {{"fabric.mod.json", fabric}}, "f|2|fabric|null|null|null|", false},
      {"mod.zip",
       {{"fabric.mod.json", "\xEF\xBB\xBF{\"schemaVersion\":1,\r\n\"id\":\"f\",\"version\":\"2\"}"}},
       "f|2|fabric|null|null|null|",
       false},
      // An empty mods list falls through to the mcmod.info family, then the tweaker headers, then litemod.json.
      {"empty-toml.jar",
       {{"META-INF/mods.toml", "modLoader=\"javafml\"\n"}, {"neimod.info", R"([{"modid":"nei"}])"}},
       "nei|<null>|forge|null|null|null|",
       false},
      {"lite.jar",
       {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
        {"litemod.json", R"({"name":"l","mcversion":"1.12","revision":4})"}},
       "l|1.12:4|liteloader|\"1.12\"|null|null|",
       false},
      {"lite-bare.jar", {{"litemod.json", R"({"name":"l","revision":"4"})"}}, "l|:0|liteloader|null|null|null|", false},
      {"tweak.jar",
       {{"META-INF/MANIFEST.MF", "TweakName: Tw\nTweakAuthor: a ,, b\nTweakMetaFile: m.json\n"},
        {"META-INF/m.json", R"({"name":"","version":"3"})"},
        {"litemod.json", R"({"name":"l"})"}},
       "Tw|3|forge|null|null|null|a,,b",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_zip(dir.path() / c.file, c.entries);
    auto mods = read_mod_jar(dir.path() / c.file);
    ASSERT_TRUE(mods) << mods.error().display();
    ASSERT_EQ(mods->size(), 1u);
    EXPECT_EQ(summary(mods->front()), c.summary);
    EXPECT_EQ(mods->front().disabled, c.disabled);
  }

  // The streams are temporaries, so they are closed at the end of their statements and the files
  // are complete before they are read.
  std::ofstream(dir.path() / "notes.txt") << "not a zip";
  std::ofstream(dir.path() / "empty.jar");
  for (const char* name : {"notes.txt", "empty.jar"}) {
    auto r = read_mod_jar(dir.path() / name);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ContentError::Kind::NotAModFile) << name;
  }
  // A file that can't be opened is an Io error; content that isn't a zip is NotAModFile, as just
  // above.
  auto missing = read_mod_jar(dir.path() / "missing.jar");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ContentError::Kind::Io);
}

// A nested jar that is missing, broken or not an archive is left out, in contrast to an error in
// the outer file's own metadata, which fails the read.
TEST(ModJar, NestedJarsAddRecordsAndNeverFailTheOuterFile) {
  tovel::testing::TempDir dir;
  // jars is pasted in as the inside of a JSON array, so callers pass ready-made objects separated
  // by commas.
  auto fabric_with_jars = [](const std::string& id, const std::string& jars) {
    return R"({"schemaVersion":1,"id":")" + id + R"(","version":"1","jars":[)" + jars + "]}";
  };
  const std::string good =
      testing::zip_bytes(dir.path() / "g.jar", {{"fabric.mod.json", fabric_with_jars("inner", "")}});
  const std::string bad = testing::zip_bytes(dir.path() / "b.jar", {{"fabric.mod.json", "{"}});
  // Four nested jars are declared and one of them can be read, which gives two records: the outer
  // mod and "inner".
  write_zip(
      dir.path() / "outer.jar.disabled",
      {{"fabric.mod.json",
        fabric_with_jars("outer", R"({"file":"a.jar"},{"file":"missing.jar"},{"file":"bad.jar"},{"file":"text.jar"})")},
       {"a.jar", good},
       {"bad.jar", bad},
       {"text.jar", "plain text"}});
  auto mods = read_mod_jar(dir.path() / "outer.jar.disabled");
  ASSERT_TRUE(mods) << mods.error().display();
  ASSERT_EQ(mods->size(), 2u);
  EXPECT_EQ(mods->at(1).name, "inner");
  // Both fields describe the file on disk, so the nested record is disabled along with the jar
  // that holds it.
  for (const auto& m : *mods) {
    EXPECT_TRUE(m.disabled);
    EXPECT_EQ(m.path, (dir.path() / "outer.jar.disabled").string());
  }

  // A chain of jars each holding the next stops at the depth bound instead of recursing on.
  std::string inner = testing::zip_bytes(dir.path() / "d.jar", {{"fabric.mod.json", fabric_with_jars("d0", "")}});
  // Wraps the previous archive in a new one, from the inside out. The bytes are held in memory, so
  // d.jar can be reused as scratch space. The chain ends up with kMaxNestedJarDepth + 4 nested
  // jars, well past the bound.
  for (int i = 1; i < kMaxNestedJarDepth + 4; ++i) {
    inner = testing::zip_bytes(
        dir.path() / "d.jar",
        {{"fabric.mod.json", fabric_with_jars("d" + std::to_string(i), R"({"file":"n.jar"})")}, {"n.jar", inner}});
  }
  write_zip(dir.path() / "deep.jar",
            {{"fabric.mod.json", fabric_with_jars("top", R"({"file":"n.jar"})")}, {"n.jar", inner}});
  auto deep = read_mod_jar(dir.path() / "deep.jar");
  ASSERT_TRUE(deep);
  // The top jar plus one record for each permitted level; the jars further down are left out
  // without failing the read.
  EXPECT_EQ(deep->size(), static_cast<std::size_t>(kMaxNestedJarDepth + 1));
}

// Small files can ask for a great deal of work, so these cases check the limits on nested jars,
// unpacked bytes and mods. Except for depth, going over a limit fails the whole file instead of
// cutting the list short.
TEST(ModJar, NestedJarsAreBoundedPerFile) {
  tovel::testing::TempDir dir;
  // Builds a fabric.mod.json that declares the given entries as nested jars. A name may be
  // repeated, which the first case below relies on.
  auto fabric = [](const std::string& id, const std::vector<std::string>& jars) {
    std::string list;
    for (const auto& j : jars) list += (list.empty() ? "" : ",") + (R"({"file":")" + j + R"("})");
    return R"({"schemaVersion":1,"id":")" + id + R"(","version":"1","jars":[)" + list + "]}";
  };
  // Returns the bytes of an archive made at a shared scratch path, so each result can be packed
  // into the next one.
  auto jar = [&](const Entries& entries, testing::Compression c = testing::Compression::Deflate) {
    return testing::zip_bytes(dir.path() / "scratch.jar", entries, c);
  };

  // A few kilobytes that list one nested jar forty times at every level, as
  // deep as nesting is read: 1 + 40 + ... + 40^4 archives if each listing were
  // opened, five when each distinct entry is read once.
  std::string level = jar({{"fabric.mod.json", fabric("level4", {})}});
  // Works from the innermost jar outwards. Each level holds a single n.jar entry but names it 40
  // times.
  for (int depth = kMaxNestedJarDepth - 1; depth >= 0; --depth)
    level = jar({{"fabric.mod.json", fabric("level" + std::to_string(depth), std::vector<std::string>(40, "n.jar"))},
                 {"n.jar", level}});
  // Confirms that the input is tiny, under 16384 bytes, since the case is about a small file that
  // would unpack into a huge amount of work.
  ASSERT_LT(level.size(), 16u << 10);

  // Many distinct nested jars, each a small mod of its own.
  auto wide = [&](std::size_t count) {
    // The entries share the same bytes but have different names, so each one counts as a nested
    // jar of its own.
    const std::string small = jar({{"fabric.mod.json", fabric("small", {})}});
    Entries entries;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
      names.push_back("jars/" + std::to_string(i) + ".jar");
      entries.emplace_back(names.back(), small);
    }
    entries.emplace_back("fabric.mod.json", fabric("wide", names));
    return jar(entries);
  };
  // Nested jars of 30 MiB (their filler stored) in a file that packs them
  // tightly; the packed entry is deflated once and copied as it is.
  const fs::path packed = dir.path() / "packed.zip";
  // The inner jar stores its 31457280 zero bytes uncompressed, so the jar itself is about 30 MiB.
  // Deflating it as an entry of packed.zip is what makes it small on disk.
  testing::write_zip(
      packed, {{"big.jar", jar({{"fabric.mod.json", fabric("big", {})}, {"filler", std::string(30u << 20, '\0')}},
                               testing::Compression::Store)}});
  auto heavy = [&](std::size_t count) {
    int error = 0;
    // Stays open until the output has been closed: libzip reads from its sources when zip_close
    // writes the archive, not when an entry is added.
    zip_t* source = zip_open(packed.c_str(), ZIP_RDONLY, &error);
    zip_t* out = zip_open((dir.path() / "heavy.jar").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
      names.push_back("big" + std::to_string(i) + ".jar");
      // ZIP_FL_COMPRESSED takes the deflated data over as it is, so nine copies don't mean
      // deflating 270 MiB again. Index 0 is the single entry of packed.zip.
      zip_file_add(out, names.back().c_str(), zip_source_zip(out, source, 0, ZIP_FL_COMPRESSED, 0, -1), 0);
    }
    // Must outlive zip_close(out). zip_source_buffer with a last argument of 0 neither copies the
    // bytes nor frees them.
    const std::string meta = fabric("heavy", names);
    zip_file_add(out, "fabric.mod.json", zip_source_buffer(out, meta.data(), meta.size(), 0), 0);
    // This is the step that writes heavy.jar, so it has to come before the source is closed and
    // the file is read back.
    zip_close(out);
    zip_close(source);
    return testing::read_bytes(dir.path() / "heavy.jar");
  };
  // One Forge file declaring many mods.
  auto crowded = [&](std::size_t count) { return jar({{"META-INF/mods.toml", testing::mods_toml(count)}}); };

  // The limits are tested on both sides: the permitted number must give its full count of records,
  // and one more must fail. For nested jars the count is one higher than the limit because the
  // outer mod has a record too.
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::size_t> records;  // nothing: unreadable
  } cases[] = {
      {"one nested jar listed 40 times on every level", level, kMaxNestedJarDepth + 1},
      {"as many nested jars as allowed", wide(kMaxNestedJarsPerFile), kMaxNestedJarsPerFile + 1},
      {"one nested jar too many", wide(kMaxNestedJarsPerFile + 1), std::nullopt},
      {"nested jars of 270 MiB", heavy(9), std::nullopt},
      {"as many mods as allowed", crowded(kMaxModsPerFile), kMaxModsPerFile},
      {"one mod too many", crowded(kMaxModsPerFile + 1), std::nullopt},
  };
  for (const auto& c : cases) {
    const fs::path file = dir.path() / "case.jar";
    {
      // The inner scope closes the stream, so that the bytes are flushed before read_mod_jar opens
      // the file.
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << c.bytes;
    }
    auto mods = read_mod_jar(file);
    if (c.records) {
      ASSERT_TRUE(mods) << c.what << ": " << mods.error().display();
      EXPECT_EQ(mods->size(), *c.records) << c.what;
    } else {
      // The three limits share one message prefix. It appears even for the file with too many
      // mods, which has no nested jar.
      ASSERT_FALSE(mods) << c.what << ": " << mods->size() << " records";
      EXPECT_EQ(mods.error().kind, ContentError::Kind::ModParseFailed) << c.what;
      EXPECT_TRUE(mods.error().message.starts_with("nested jars: ")) << c.what << ": " << mods.error().message;
    }
  }
}

// Covers the choice among several icons, then the data URL that ends up in the record.
TEST(ModJar, Icons) {
  // The largest numeric key wins, 128 here. A key too big for a 64-bit integer is passed over, so
  // "2" is chosen in the next case, and a plain string is taken as the path itself.
  EXPECT_EQ(choose_icon_path(OJson::parse(R"({"16":"a.png","128":"c.png","x":"d.png","+64":"b.png"})")), "c.png");
  EXPECT_EQ(choose_icon_path(OJson::parse(R"({"99999999999999999999":"big.png","2":"two.png"})")), "two.png");
  EXPECT_EQ(choose_icon_path(OJson::parse(R"("one.png")")), "one.png");
  EXPECT_EQ(choose_icon_path(OJson::object()), "");

  tovel::testing::TempDir dir;
  // 64 beats 16, so the bytes "abc" of l.png are the ones encoded, giving YWJj.
  write_zip(dir.path() / "i.jar",
            {{"fabric.mod.json", R"({"schemaVersion":1,"id":"a","version":"1","icon":{"16":"s.png","64":"l.png"}})"},
             {"s.png", "x"},
             {"l.png", "abc"}});
  auto mods = read_mod_jar(dir.path() / "i.jar");
  ASSERT_TRUE(mods);
  EXPECT_EQ(mods->at(0).icon, "data:image/png;base64,YWJj");
  // Quilt's fabric_icon is read as an icon too. The single byte "x" encodes to eA without the
  // usual == padding. A license list made of objects gives an empty list and not an error.
  write_zip(
      dir.path() / "q.jar",
      {{"quilt.mod.json",
        R"({"schema_version":1,"quilt_loader":{"group":"g","id":"a","version":"1","metadata":{"fabric_icon":"s.png","license":[{"id":"MIT"}]}}})"},
       {"s.png", "x"}});
  mods = read_mod_jar(dir.path() / "q.jar");
  ASSERT_TRUE(mods);
  EXPECT_EQ(mods->at(0).icon, "data:image/png;base64,eA");
  EXPECT_EQ(mods->at(0).license, std::vector<std::string>{});
  // An icon that is named but not in the jar leaves the field unset, and the mod still reads.
  write_zip(dir.path() / "n.jar",
            {{"fabric.mod.json", R"({"schemaVersion":1,"id":"a","version":"1","icon":"no.png"})"}});
  mods = read_mod_jar(dir.path() / "n.jar");
  ASSERT_TRUE(mods);
  EXPECT_EQ(mods->at(0).icon, std::nullopt);
}

// An icon reaches the page, and local.json, as Base64 text in every record that names it: a jar of a few
// kilobytes naming one large image of zeros from many records (or from many nested jars) must not become
// hundreds of megabytes of text. Each icon and what the records of one file carry together are bounded.
TEST(ModJar, IconsAreBoundedEachAndPerFile) {
  tovel::testing::TempDir dir;
  // The hex escape ends at the P, which is not a hex digit, so the first byte is 0x89.
  const std::string small = "\x89PNG small";
  const std::string largest(kMaxIconBytes, '\0');
  const std::string too_large(kMaxIconBytes + 1, '\0');
  // All the mods in the file point to the same logo.png, so one stored image would be repeated in
  // the text of every record.
  auto forge = [](std::size_t mods, const std::string& logo) -> Entries {
    return {{"META-INF/mods.toml", testing::mods_toml(mods, "logo.png")}, {"logo.png", logo}};
  };
  // A Fabric mod whose nested jars each carry an icon of these bytes.
  auto nested = [&](std::size_t jars, const std::string& icon) {
    // One inner jar is packed under different names. The outer mod has no icon, so 8 nested jars
    // give 9 records of which 8 could carry one.
    const std::string inner =
        testing::zip_bytes(dir.path() / "inner.jar",
                           {{"fabric.mod.json", R"({"schemaVersion":1,"id":"inner","version":"1","icon":"icon.png"})"},
                            {"icon.png", icon}});
    Entries entries;
    std::string list;
    for (std::size_t i = 0; i < jars; ++i) {
      entries.emplace_back("jars/" + std::to_string(i) + ".jar", inner);
      list += (i ? "," : "") + (R"({"file":"jars/)" + std::to_string(i) + R"(.jar"})");
    }
    entries.emplace_back("fabric.mod.json", R"({"schemaVersion":1,"id":"outer","version":"1","jars":[)" + list + "]}");
    return entries;
  };
  // How many icons of the largest size fit into the allowance of one file, which both kinds of jar
  // share as their expected count.
  constexpr std::size_t kLargestPerFile = kMaxIconBytesPerFile / kMaxIconBytes;
  // The number of records doesn't depend on the icons: going over a size limit costs a record its
  // icon, not its place. An icon of exactly kMaxIconBytes is still accepted, and one byte more is
  // refused.
  struct Case {
    const char* what;
    Entries entries;
    std::size_t records;
    std::size_t with_icon;
  } cases[] = {
      {"a small logo named by 16 mods", forge(16, small), 16, 16},
      {"a logo of the largest size named by 16 mods", forge(16, largest), 16, kLargestPerFile},
      {"a logo one byte too large named by 16 mods", forge(16, too_large), 16, 0},
      {"nested jars with icons of the largest size", nested(8, largest), 9, kLargestPerFile},
      {"nested jars with icons one byte too large", nested(8, too_large), 9, 0},
  };
  for (const auto& c : cases) {
    const fs::path file = dir.path() / "case.jar";
    write_zip(file, c.entries);
    auto mods = read_mod_jar(file);
    ASSERT_TRUE(mods) << c.what << ": " << mods.error().display();
    EXPECT_EQ(mods->size(), c.records) << c.what;
    std::size_t with_icon = 0;
    std::size_t text = 0;
    for (const auto& m : *mods) {
      if (!m.icon) continue;
      ++with_icon;
      text += m.icon->size();
    }
    EXPECT_EQ(with_icon, c.with_icon) << c.what;
    // Base64 turns 3 bytes into 4 characters, hence the factor 4 / 3, with 4 more for rounding.
    // The 32 per icon leaves room for the prefix "data:image/png;base64,", which has 22
    // characters.
    EXPECT_LE(text, c.with_icon * 32 + kMaxIconBytesPerFile * 4 / 3 + 4) << c.what;
  }
  // The icons that fit are whole.
  write_zip(dir.path() / "small.jar", forge(3, small));
  auto mods = read_mod_jar(dir.path() / "small.jar");
  ASSERT_TRUE(mods);
  // The 10 bytes of the small logo give 14 characters, which shows that the text is neither cut
  // short nor padded.
  for (const auto& m : *mods) EXPECT_EQ(m.icon, "data:image/png;base64,iVBORyBzbWFsbA") << m.name;
}

// Tests the manifest parser directly, then how a mod gets its name from a core plugin header.
TEST(ModJar, ManifestLines) {
  // A line that starts with a space continues the header before it, so Long becomes abcdef. The
  // blank line ends that header, which keeps " : x" out of it, and " orphan" has no header to join
  // because the line above it has no colon. The second A replaces the first and loses its trailing
  // spaces. That leaves three headers: A, Long and FMLCorePlugin.
  auto m = detail::parse_manifest(
      "A: one\r\nLong: ab\n cd\n ef\n\n : x\nnocolon\n orphan\nA: two  \nFMLCorePlugin: "
      "a.b.CorePluginPlugin.class.class");
  EXPECT_EQ(m["A"], "two");
  EXPECT_EQ(m["Long"], "abcdef");
  EXPECT_EQ(m.size(), 3u);
  tovel::testing::TempDir dir;
  write_zip(dir.path() / "core.jar", {{"META-INF/MANIFEST.MF", "FMLCorePlugin: a.b.CorePluginPlugin.class.class\n"}});
  auto mods = read_mod_jar(dir.path() / "core.jar");
  ASSERT_TRUE(mods);
  // The package is dropped, and both the .class endings and the Plugin endings are removed
  // repeatedly: CorePluginPlugin.class.class becomes CorePluginPlugin and then Core.
  EXPECT_EQ(mods->at(0).name, "Core");
}

// Fixes the stored form of a record, and which members may be absent when it is read back.
TEST(ModRecord, JsonFormAndStoredReading) {
  ResolvedMod mod;
  mod.path = "/m/a.jar";
  mod.name = "A";
  mod.authors.push_back({"x", std::nullopt});
  mod.loader = ModLoaderKind::NeoForge;
  OJson j = mod;
  // Compared as text, so the order of the members is fixed as well, and unset fields must be
  // written as null instead of being left out.
  EXPECT_EQ(
      j.dump(),
      R"({"path":"/m/a.jar","name":"A","description":null,"version":null,"depends":{"minecraft":null,"java":null,"mod_loader":null},"authors":[{"name":"x","contact":null}],"license":null,"icon":null,"loader":"neoforge","disabled":false,"embedded":false,"source":null,"source_id":null,"version_id":null})");
  auto back = core::parse_json<ResolvedMod>(j.dump());
  ASSERT_TRUE(back);
  // The records are compared through their JSON form, which covers the members that are written
  // out.
  EXPECT_EQ(OJson(*back), j);

  // Unknown members are ignored, embedded falls back to false, and an author without a contact is
  // accepted.
  auto lean = core::parse_json<ResolvedMod>(
      R"({"path":"p","name":"n","depends":{},"authors":[{"name":"a"}],"loader":"fabric","disabled":true,"extra":1})");
  ASSERT_TRUE(lean);
  EXPECT_FALSE(lean->embedded);
  EXPECT_TRUE(lean->disabled);
  // The loader has no default: leaving it out is an error that names the field.
  auto missing = core::parse_json<ResolvedMod>(R"({"path":"p","name":"n","depends":{},"authors":[],"disabled":true})");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("missing field `loader`")) << missing.error().text();
  // An unrecognised loader name is refused and not mapped to unknown, which is itself one of the
  // accepted names.
  auto unknown = core::parse_json<ResolvedMod>(
      R"({"path":"p","name":"n","depends":{},"authors":[],"loader":"rift","disabled":true})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message,
            "unknown variant `rift`, expected one of `forge`, `neoforge`, `fabric`, `quilt`, `liteloader`, `unknown`");
}

}  // namespace
}  // namespace tovel::content
