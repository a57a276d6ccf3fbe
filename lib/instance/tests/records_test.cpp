/*
 * Pins the written forms of the instance records: the TOML kept on disk, the JSON of instances and
 * configs, and the JSON of errors. Three sample configs, from the least a config needs to one with
 * every setting filled, are written, compared with exact text and read back. Tables of accepted
 * and refused inputs fix the reading rules, which are mostly shared by both formats. A last group
 * covers how an instance's own launch settings are laid over the launcher-wide ones.
 */
#include <gtest/gtest.h>

#include "tovel/core/json.hpp"
#include "tovel/instance/instance.hpp"
#include "tovel/instance/instance_error.hpp"

namespace tovel::instance {
namespace {

// Holds just what the readers insist on: a name and a Minecraft version. Everything else keeps its
// default.
InstanceConfig minimal() {
  InstanceConfig c;
  c.name = "Vanilla";
  c.runtime.minecraft = "1.20.1";
  return c;
}

// Fills every optional field, so a setting that one direction forgets shows up as a difference.
// Some flags are set to false on purpose, since a present false must stay distinct from an absent
// value. The quotes in the name exercise escaping.
InstanceConfig full() {
  InstanceConfig c;
  c.name = "Modded \"Fabric\"";
  c.icon = "grass_block";
  c.runtime = {"1.20.1", ModLoaderType::Fabric, "0.15.11"};
  c.group = {{"starred", "mods"}};
  c.use_as_launcher_background = true;
  auto& l = c.launch_config;
  l.enable_instance_specific_settings = true;
  l.java_path = "/usr/lib/jvm/java-17/bin/java";
  l.auto_memory = false;
  l.max_memory = 4096;
  l.server = config::Server{"mc.example.org", 25565};
  l.width = 1280;
  l.height = 720;
  l.fullscreen = false;
  l.extra_jvm_args = "-Dfoo=bar";
  l.extra_mc_args = "--demo";
  l.is_demo = false;
  l.ignore_invalid_minecraft_certificates = true;
  l.ignore_patch_discrepancies = true;
  l.extra_class_paths = "/opt/a.jar:/opt/b.jar";
  l.gc = config::GcType::Z;
  l.launcher_name = "Tovel";
  l.wrap_command = "prime-run";
  l.execute_before_launch = "echo before";
  l.execute_after_launch = "echo after";
  l.skip_check_files = true;
  l.quit_app_after_launch = false;
  return c;
}

// One group and a loader, but no launch settings: this lies between the other two samples and
// gives the one-element form of the group array.
InstanceConfig starred() {
  auto c = minimal();
  c.group = {{"starred"}};
  c.runtime = {"1.21", ModLoaderType::Neoforge, "21.0.167"};
  return c;
}

TEST(InstanceToml, WrittenTextsAreExactAndReadBack) {
  struct Case {
    InstanceConfig config;
    std::string text;
  };
  // Absent settings are left out of the TOML. An array of one stays on its line, while two
  // elements are spread over several lines with a trailing comma. The server comes after all other
  // launch settings, because a plain key written below the `[launch_config.server]` heading would
  // belong to the server table.
  const Case cases[] = {
      {minimal(),
       "name = \"Vanilla\"\n"
       "use_as_launcher_background = false\n"
       "\n[runtime]\n"
       "minecraft = \"1.20.1\"\n"
       "\n[launch_config]\n"
       "enable_instance_specific_settings = false\n"},
      {starred(),
       "name = \"Vanilla\"\n"
       "group = [\"starred\"]\n"
       "use_as_launcher_background = false\n"
       "\n[runtime]\n"
       "minecraft = \"1.21\"\n"
       "mod_loader_type = \"Neoforge\"\n"
       "mod_loader_version = \"21.0.167\"\n"
       "\n[launch_config]\n"
       "enable_instance_specific_settings = false\n"},
      {full(),
       "name = \"Modded \\\"Fabric\\\"\"\n"
       "icon = \"grass_block\"\n"
       "group = [\n"
       "    \"starred\",\n"
       "    \"mods\",\n"
       "]\n"
       "use_as_launcher_background = true\n"
       "\n[runtime]\n"
       "minecraft = \"1.20.1\"\n"
       "mod_loader_type = \"Fabric\"\n"
       "mod_loader_version = \"0.15.11\"\n"
       "\n[launch_config]\n"
       "enable_instance_specific_settings = true\n"
       "java_path = \"/usr/lib/jvm/java-17/bin/java\"\n"
       "auto_memory = false\n"
       "max_memory = 4096\n"
       "width = 1280\n"
       "height = 720\n"
       "fullscreen = false\n"
       "extra_jvm_args = \"-Dfoo=bar\"\n"
       "extra_mc_args = \"--demo\"\n"
       "is_demo = false\n"
       "ignore_invalid_minecraft_certificates = true\n"
       "ignore_patch_discrepancies = true\n"
       "extra_class_paths = \"/opt/a.jar:/opt/b.jar\"\n"
       "gc = \"Z\"\n"
       "launcher_name = \"Tovel\"\n"
       "wrap_command = \"prime-run\"\n"
       "execute_before_launch = \"echo before\"\n"
       "execute_after_launch = \"echo after\"\n"
       "skip_check_files = true\n"
       "quit_app_after_launch = false\n"
       "\n[launch_config.server]\n"
       "ip = \"mc.example.org\"\n"
       "port = 25565\n"},
  };
  for (const auto& c : cases) {
    auto text = serialize_instance_toml(c.config);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, c.text);
    // Reads the expected text, not the one just written, so the reader is checked against the
    // fixed form even if the writer drifts.
    auto back = deserialize_instance_toml(c.text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, c.config);
  }
}

TEST(InstanceToml, ReadingRules) {
  // Ends inside the runtime table: whatever a case appends without a new heading lands in that
  // table, so top-level keys have to come before it.
  const std::string runtime = "[runtime]\nminecraft = \"1.20.1\"\n";
  struct Case {
    std::string text;
    bool accepted;
  };
  // Unknown keys are ignored, but a repeated key or a value of the wrong type refuses the whole
  // text. Enum names must match to the letter: "Neoforge" is read, "NeoForge" is not. A loader
  // type may come without its version. Once a launch_config table is there, it must contain
  // `enable_instance_specific_settings`. Ports end at 65535, and memory must be a whole number
  // that is not negative.
  const Case cases[] = {
      {"name = \"a\"\n" + runtime, true},  // no launch_config: the defaults
      {"name = \"a\"\nhand_written = 1\n[runtime]\nminecraft = \"1\"\nextra = true\n", true},
      {runtime, false},           // no name
      {"name = \"a\"\n", false},  // no runtime
      {"name = \"a\"\n[runtime]\nmod_loader_type = \"Forge\"\n", false},
      {"name = \"a\"\n" + runtime + "[launch_config]\njava_path = \"j\"\n", false},
      {"name = \"a\"\n" + runtime + "mod_loader_type = \"Neoforge\"\n", true},
      {"name = \"a\"\n" + runtime + "mod_loader_type = \"NeoForge\"\n", false},
      {"name = \"a\"\n" + runtime + "mod_loader_type = \"fabric\"\n", false},
      {"name = \"a\"\n" + runtime + "mod_loader_type = 1\n", false},
      {"name = \"a\"\nname = \"b\"\n" + runtime, false},
      {"name = \"a\"\ngroup = \"starred\"\n" + runtime, false},
      {"name = \"a\"\nuse_as_launcher_background = \"yes\"\n" + runtime, false},
      {"name = \"a\"\n" + runtime + "[launch_config]\nenable_instance_specific_settings = true\nmax_memory = -1\n",
       false},
      {"name = \"a\"\n" + runtime + "[launch_config]\nenable_instance_specific_settings = true\nmax_memory = 1.5\n",
       false},
      {"name = \"a\"\n" + runtime + "[launch_config]\nenable_instance_specific_settings = true\ngc = \"g1\"\n", false},
      {"name = \"a\"\n" + runtime +
           "[launch_config]\nenable_instance_specific_settings = true\n[launch_config.server]\nip = \"h\"\n"
           "port = 65535\n",
       true},
      {"name = \"a\"\n" + runtime +
           "[launch_config]\nenable_instance_specific_settings = true\n[launch_config.server]\nip = \"h\"\n"
           "port = 65536\n",
       false},
      {"name = = \"a\"\n" + runtime, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deserialize_instance_toml(c.text).has_value(), c.accepted) << c.text;
  }

  auto read = deserialize_instance_toml("name = \"a\"\nunknown = 3\n" + runtime);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->launch_config, InstanceLaunchConfig{});
  EXPECT_FALSE(read->use_as_launcher_background);
  // An unknown key is accepted when read but not kept, so it is gone after the next write.
  EXPECT_EQ(serialize_instance_toml(*read).value().find("unknown"), std::string::npos);
}

TEST(InstanceJson, EveryKeyWrittenAbsentAsNull) {
  // The fields in order: config, installed, id, last played, has background.
  Instance instance{starred(), true, "abc", std::nullopt, false};
  core::OJson j = instance;
  // Unlike the TOML, the JSON names every key and writes null for an absent value. The whole text
  // is compared, so the order of the keys is pinned as well.
  EXPECT_EQ(j.dump(),
            R"({"config":{"name":"Vanilla","icon":null,"runtime":{"minecraft":"1.21","mod_loader_type":"Neoforge",)"
            R"("mod_loader_version":"21.0.167"},"group":["starred"],"launch_config":{)"
            R"("enable_instance_specific_settings":false,"java_path":null,"auto_memory":null,"max_memory":null,)"
            R"("server":null,"width":null,"height":null,"fullscreen":null,"extra_jvm_args":null,)"
            R"("extra_mc_args":null,"is_demo":null,"ignore_invalid_minecraft_certificates":null,)"
            R"("ignore_patch_discrepancies":null,"extra_class_paths":null,"gc":null,"launcher_name":null,)"
            R"("wrap_command":null,"execute_before_launch":null,"execute_after_launch":null,)"
            R"("skip_check_files":null,"quit_app_after_launch":null},"use_as_launcher_background":false},)"
            R"("installed":true,"id":"abc","last_played":null,"has_background":false})");

  // The first record has every optional value set and the second has most of them null, so both
  // forms go through the reader.
  for (const auto& record : {Instance{full(), false, "x", 1700000000123, true}, instance}) {
    auto back = core::parse_json<Instance>(core::OJson(record).dump());
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, record);
  }
}

TEST(InstanceJson, ReadingRules) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // For an optional field null means the same as leaving it out. Otherwise the rules follow the
  // TOML reader: unknown keys pass, while repeated keys, wrong types, misspelt enum names and
  // ports above 65535 are refused.
  const Case cases[] = {
      {R"({"name":"a","runtime":{"minecraft":"1"}})", true},
      {R"({"name":"a","icon":null,"group":null,"runtime":{"minecraft":"1","mod_loader_type":null}})", true},
      {R"({"name":"a","runtime":{"minecraft":"1"},"launch_config":{"gc":"G1"}})", false},
      {R"({"name":"a","runtime":{"minecraft":"1","mod_loader_type":"Quilt"},"x":[1]})", true},
      {R"({"name":"a","runtime":{"minecraft":"1","mod_loader_type":"quilt"}})", false},
      {R"({"name":"a","runtime":{"minecraft":1}})", false},
      {R"({"runtime":{"minecraft":"1"}})", false},
      {R"({"name":"a","name":"b","runtime":{"minecraft":"1"}})", false},
      {R"({"name":"a","runtime":{"minecraft":"1"},"launch_config":{"enable_instance_specific_settings":true,)"
       R"("server":{"ip":"h","port":70000}}})",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::parse_json<InstanceConfig>(c.text).has_value(), c.accepted) << c.text;
  }
}

TEST(InstanceLaunchSettings, PresentValuesTakeThePlaceOfTheLauncherWideOnes) {
  config::LaunchConfig base;
  // `enable_instance_specific_settings` keeps its default of false here and the values are still
  // merged. The function does not look at the flag, so a caller that wants to honour it has to
  // check it first.
  InstanceLaunchConfig own;
  own.max_memory = 8192;
  own.gc = config::GcType::Z;
  own.server = config::Server{"h", 1};
  own.java_path = "/java";
  auto merged = apply_instance_launch_config(base, own);
  // Starts as a copy of `base`, so a change to any field not listed below fails the comparison.
  // `java_path` is set in `own` and deliberately missing here: the merge does not carry it over.
  auto expected = base;
  expected.max_memory = 8192;
  expected.gc = config::GcType::Z;
  expected.server = config::Server{"h", 1};
  EXPECT_EQ(merged, expected);
  // Settings with nothing filled in change nothing.
  EXPECT_EQ(apply_instance_launch_config(base, InstanceLaunchConfig{}), base);
}

TEST(InstanceErrorRecord, KindAndMessage) {
  // The message is the system's own text for the error code, so this line depends on the
  // platform's wording.
  EXPECT_EQ(core::OJson(to_error_record(InstanceError::io(std::make_error_code(std::errc::no_such_file_or_directory))))
                .dump(),
            R"({"kind":"Io","message":"No such file or directory"})");
  EXPECT_EQ(to_error_record(InstanceError::toml_serialize("bad")).dump(),
            R"({"kind":"TomlSerialize","message":"bad"})");
  // This kind is written without a message key; its wording is available only through `text()`.
  EXPECT_EQ(to_error_record(InstanceError::invalid_config()).dump(), R"({"kind":"InvalidInstanceConfig"})");
  EXPECT_EQ(InstanceError::invalid_config().text(), "Invalid instance config");
}

}  // namespace
}  // namespace tovel::instance
