/*
 * Checks the way from settings to a started command: memory and option values, placeholder
 * replacement, native libraries, the full argument list, and the two forms in which arguments
 * reach Java, a script or an argument file. Most tests compare against tables or complete expected
 * text, so a change of order or quoting shows up at once. The fixture builds argument lists from
 * small sample versions under a temporary folder. Some tests go beyond text and extract a real
 * archive, run the POSIX script in a shell, or watch the argument file disappear.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/process.hpp"
#include "tovel/launch/argument_file.hpp"
#include "tovel/launch/arguments.hpp"
#include "tovel/launch/options.hpp"
#include "tovel/launch/start_script.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/testing/wait_until.hpp"

namespace tovel::launch {
namespace {

namespace fs = std::filesystem;

TEST(Memory, AutoAllocationFollowsTheTiers) {
  struct Case {
    double gib;
    std::uint64_t mods;
    bool loader;
    bool is32;
    MemoryOptions expected;  // Xmx, Xmn
  };
  const Case cases[] = {
      {16, 0, false, false, {5529, 829}}, {8, 0, false, false, {4300, 645}}, {4, 0, false, false, {2969, 445}},
      {2, 0, false, false, {1945, 291}},  {1, 0, false, false, {1024, 153}}, {0.3, 0, false, false, {512, 76}},
      {8, 150, true, false, {6348, 952}}, {64, 0, false, true, {1024, 153}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.gib << " GiB, " << c.mods << " mods");
    // The product is made in floating point and then cut, so that a fraction such as 0.3 GiB can
    // be a case.
    auto bytes = static_cast<std::uint64_t>(c.gib * (1ull << 30));
    EXPECT_EQ(compute_auto_memory(bytes, c.mods, c.loader, c.is32), c.expected);
  }
}

// Of the four entries in the folder only the two plain files count, and a missing folder counts as
// zero. The manual setting has to come back untouched, although 16 GiB are offered as available.
TEST(Memory, ManualAndModCount) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "mods" / "folder");
  std::ofstream(dir.path() / "mods" / "a.jar") << "x";
  std::ofstream(dir.path() / "mods" / "b.jar") << "x";
  // The link points to a regular file, so following it would raise the count to 3.
  fs::create_symlink(dir.path() / "mods" / "a.jar", dir.path() / "mods" / "link.jar");
  EXPECT_EQ(count_mod_files(dir.path() / "mods"), 2u);
  EXPECT_EQ(count_mod_files(dir.path() / "missing"), 0u);
  config::LaunchConfig manual;
  manual.auto_memory = false;
  manual.max_memory = 3000;
  EXPECT_EQ(memory_options(manual, dir.path(), false, java_runtime::JavaArch::x64, 1ull << 34),
            (MemoryOptions{3000, 0}));
}

// The cases cover pieces that join into one word, an escaped blank, quotes inside quotes, a dollar
// sign left alone, an unclosed quote, and a pair of quotes that yields one empty word, unlike
// empty text.
TEST(Options, SplitWordsHonoursQuotes) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"", {}},
      {"  -Xss1M   -Dx=1 ", {"-Xss1M", "-Dx=1"}},
      {R"(-Dpath="/a b/c" 'it''s' x\ y)", {"-Dpath=/a b/c", "its", "x y"}},
      {R"("say \"hi\"" '$HOME')", {"say \"hi\"", "$HOME"}},
      {R"(--open "unclosed rest)", {"--open", "unclosed rest"}},
      {"\"\"", {""}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(split_words(text), words) << text;
}

TEST(Options, GcThreadsAndInstanceValuesWin) {
  EXPECT_EQ(gc_options(config::GcType::Parallel, 8),
            (std::vector<std::string>{"-XX:+UseParallelGC", "-XX:ParallelGCThreads=8"}));
  // The real number depends on the machine, so the test holds just to the lower bound that keeps
  // the thread flag valid.
  EXPECT_GE(physical_core_count(), 1u);
  config::LaunchConfig base;
  instance::InstanceLaunchConfig own;
  own.skip_check_files = true;
  own.width = 1000;
  // Set fields of the instance replace the base, and the height, left unset, has to come through
  // from the base.
  auto merged = merge_launch_options(base, own, account::OfflineAccount{"a", {}, {}});
  EXPECT_TRUE(merged.launch.skip_check_files);
  EXPECT_EQ(merged.launch.width, 1000u);
  EXPECT_EQ(merged.launch.height, base.height);
}

// Replaced text is not scanned again: ${loop} yields ${a} and stops there. Unknown names lose
// their braces, the empty name is looked up like others, and an opening without its end, or with a
// line break before it, stays as written.
TEST(Placeholders, OnePassAndUnknownNamesBecomeBare) {
  PlaceholderMap map{{"a", "1"}, {"loop", "${a}"}, {"", "empty"}};
  const std::pair<const char*, const char*> cases[] = {
      {"${a}-${a}", "1-1"}, {"${clientid}", "clientid"}, {"${loop}", "${a}"},       {"x${a", "x${a"},
      {"${}", "empty"},     {"$${a}}", "$1}"},           {"${a\n}${a}", "${a\n}1"}, {"plain", "plain"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(substitute_placeholders(in, map), out) << in;
}

// Backslashes count as separators on every platform, so names made on Windows are judged the same
// way. A name that climbs out of the folder, starts at a root, carries a drive letter or is empty
// yields no path; a leading ./ and a closing slash are dropped.
TEST(Natives, EntryNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"liblwjgl.so", "liblwjgl.so"},
      {"linux/x64/a.so", "linux/x64/a.so"},
      {"META-INF/MANIFEST.MF", "META-INF/MANIFEST.MF"},
      {"win\\a.dll", "win/a.dll"},
      {"./a.so", "a.so"},
      {"dir/", "dir"},
      {"../evil.so", nullptr},
      {"a/../../evil", nullptr},
      {"/etc/evil", nullptr},
      {"\\evil", nullptr},
      {"C:evil", nullptr},
      {"C:/evil", nullptr},
      {"a\\..\\..\\evil", nullptr},
      {"", nullptr},
  };
  for (const auto& [name, expected] : cases) {
    // A null expectation means the name must be refused, which is why the two outcomes take
    // separate branches.
    auto p = native_entry_path(name);
    if (expected) {
      // Has to stop the test on failure, because the next line dereferences the result.
      ASSERT_TRUE(p) << name;
      EXPECT_EQ(p->generic_string(), expected);
    } else {
      EXPECT_FALSE(p) << name;
    }
  }
}

// A jar written with libzip; an entry name ending in "/" is a folder.
void make_jar(const fs::path& jar, const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  zip_t* z = zip_open(jar.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : entries) {
    if (name.ends_with('/')) {
      zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // libzip reads the data at zip_close, and the last argument of zip_source_buffer, 0, tells it
    // not to free the buffer. The bytes must therefore live beyond this pass of the loop.
    auto* copy = new std::string(data);
    zip_source_t* src = zip_source_buffer(z, copy->data(), copy->size(), 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE), 0);
  }
  // The archive is written here, so errors in reading the sources or writing the file surface at
  // this call.
  ASSERT_EQ(zip_close(z), 0);
}

TEST(Natives, ExtractionKeepsInsideTheFolderAndReplacesFiles) {
  testing::TempDir dir;
  // Lies several levels below the temporary folder, so that an entry climbing a step or two would
  // still land inside what the test cleans up.
  auto natives = dir.path() / "versions" / "v" / "tovel-natives";
  fs::create_directories(natives);
  // An older file under the same name as an entry, to show that extraction replaces it.
  std::ofstream(natives / "liba.so") << "old";
  auto jar = dir.path() / "natives.jar";
  make_jar(jar, {{"liba.so", "new"},
                 {"sub/", ""},
                 {"sub/libb.so", "b"},
                 {"META-INF/MANIFEST.MF", "m"},
                 {"../escape.so", "x"},
                 {"/abs.so", "x"},
                 {"sub/../../escape2.so", "x"}});
  // Entries that point outside are skipped and do not fail the whole jar: the call succeeds and
  // the good entries are all expected below.
  ASSERT_TRUE(extract_native_jar(jar, natives));
  EXPECT_EQ(*core::read_file(natives / "liba.so"), "new");
  EXPECT_EQ(*core::read_file(natives / "sub" / "libb.so"), "b");
  EXPECT_TRUE(fs::exists(natives / "META-INF" / "MANIFEST.MF"));
  EXPECT_FALSE(fs::exists(natives.parent_path() / "escape.so"));
  EXPECT_FALSE(fs::exists(dir.path() / "versions" / "escape2.so"));
  EXPECT_FALSE(fs::exists("/abs.so"));

  // A file that is not an archive, and one that does not exist, both count as success, so neither
  // stops a launch.
  std::ofstream(dir.path() / "notzip.jar") << "not an archive";
  EXPECT_TRUE(extract_native_jar(dir.path() / "notzip.jar", natives));
  EXPECT_TRUE(extract_native_jar(dir.path() / "missing.jar", natives));
}

// A version with the legacy templates (quoted entries) and a modern one.
version::ResolvedVersion sample_version(bool legacy) {
  version::ResolvedVersion v;
  v.id = legacy ? "1.12.2" : "fabric-1.20.4";
  v.type = "release";
  v.assets = legacy ? "1.12" : "12";
  v.asset_index = version::AssetIndex{0, "", legacy ? "1.12" : "12", 0, std::nullopt};
  v.main_class = "net.minecraft.client.main.Main";
  v.libraries = {{version::LibraryKind::Artifact, std::nullopt, "", "org/a/a.jar", std::nullopt}};
  if (legacy) {
    v.jvm_arguments = version::default_jvm_arguments();
    v.game_arguments = version::default_game_arguments();
  } else {
    // The parent gives the modern sample two version folders: the client jar is looked for under
    // 1.20.4, while natives and the logging file go under the version's own id.
    v.inherits = {"1.20.4"};
    v.jvm_arguments = {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"};
    v.game_arguments = {"--username", "${auth_player_name}", "--accessToken", "${auth_access_token}",
                        "--userType", "${user_type}",        "--gameDir",     "${game_directory}"};
    v.logging["client"] = version::Logging{{}, "-Dlog4j.configurationFile=${path}", "log4j2-xml"};
  }
  return v;
}

// Holds what the argument tests share; a test changes options first and then calls build. The
// blank in the root folder's name puts a space into the paths, which shows that each one stays a
// single argument.
struct CommandLineFixture : ::testing::Test {
  testing::TempDir dir;
  fs::path root = dir.path() / "data root";
  // Depends on root, which depends on dir; members are initialised in the order they are declared,
  // so that order must stay.
  version::GameDirectories dirs = version::game_directories(root);
  LaunchOptions options{config::LaunchConfig{},
                        account::OfflineAccount{"Steve", *core::Uuid::parse("0123456789abcdef0123456789abcdef"), {}},
                        "{}"};

  std::expected<std::vector<std::string>, LaunchError> build(const version::ResolvedVersion& v) {
    CommandLineInputs in;
    in.options = &options;
    in.version = &v;
    in.dirs = dirs;
    in.instance_dir = root / "instances" / "one";
    // A version that inherits takes the last parent as its game version, and one without parents
    // takes its own id.
    in.game_version = v.inherits.empty() ? v.id : v.inherits.back();
    // 307 is 15 percent of 2048 rounded down, the share the automatic sizing uses. The two numbers
    // return as -Xmn307M and -Xmx2048M.
    in.memory = {2048, 307};
    in.logging_config = "<Configuration/>";
    return build_launch_arguments(in);
  }
};

// Compares the whole list, as position has meaning: everything before the main class goes to Java
// and everything after it to the game. The user's extra arguments follow the launcher's own Java
// options, but come ahead of the version's.
TEST_F(CommandLineFixture, ModernVersionInFixedOrder) {
  // Serial yields a single flag that does not depend on the number of cores, which keeps the
  // expected list the same on each machine.
  options.launch.gc = config::GcType::Serial;
  options.launch.extra_jvm_args = "-Da=\"b c\"";
  options.launch.extra_mc_args = "--quickPlay x";
  // With port 0 the expected list has --server and no port argument.
  options.launch.server = config::Server{"example.org", 0};
  options.launch.is_demo = true;
  auto args = build(sample_version(false));
  ASSERT_TRUE(args) << args.error().display();
  auto natives = (dirs.versions / "fabric-1.20.4" / "tovel-natives").string();
  auto log4j = (dirs.versions / "fabric-1.20.4" / "log4j2.xml").string();
  // The access token stands here as a reference and not as its value. The window size comes from
  // an untouched LaunchConfig, since the test sets none.
  std::vector<std::string> expected{
      "-Dminecraft.client.jar=" + (dirs.versions / "1.20.4" / "1.20.4.jar").string(),
      "-Xmn307M",
      "-Xmx2048M",
      "-XX:+UseSerialGC",
      "-Da=b c",
      "-Dlog4j.configurationFile=" + log4j,
      "-Djava.library.path=" + natives,
      "-cp",
      (dirs.libraries / "org/a/a.jar").string() + ":" + (dirs.versions / "1.20.4" / "1.20.4.jar").string(),
      "net.minecraft.client.main.Main",
      "--username",
      "Steve",
      "--accessToken",
      std::string(kAccessTokenReference),
      "--userType",
      "mojang",
      "--gameDir",
      (root / "instances" / "one").string(),
      "--quickPlay",
      "x",
      "--server",
      "example.org",
      "--width",
      "854",
      "--height",
      "480",
      "--demo"};
  EXPECT_EQ(*args, expected);
  // Building the arguments also writes the logging file, so the path named in the list has to
  // exist with the given content.
  EXPECT_EQ(*core::read_file(log4j), "<Configuration/>");
}

// The older templates carry quotes as part of an entry, and the builder hands them on; taking them
// off is left to the script and the argument file.
TEST_F(CommandLineFixture, LegacyTemplatesAndLayoutOptions) {
  options.launch.fullscreen = true;
  auto v = sample_version(true);
  auto args = build(v);
  ASSERT_TRUE(args);
  auto logging =
      std::find_if(args->begin(), args->end(), [](auto& a) { return a.starts_with("-Dlog4j.configurationFile="); });
  // The next element is read through this iterator, so a missing logging argument must end the
  // test here.
  ASSERT_NE(logging, args->end());
  EXPECT_EQ(*(logging + 1), "\"-Djava.library.path=" + (dirs.versions / "1.12.2" / "tovel-natives").string() + "\"");
  EXPECT_EQ(std::count(args->begin(), args->end(), "--width"), 1);  // the template's own pair only
  EXPECT_EQ(args->back(), "--fullscreen");
  // The template's client id placeholder has no value in the map, so it comes out as its bare
  // name.
  auto clientid = std::find(args->begin(), args->end(), "--clientId");
  ASSERT_NE(clientid, args->end());
  EXPECT_EQ(*(clientid + 1), "clientid");

  // The same version without its assets must fail with an error that names the missing field.
  v.assets.reset();
  auto missing = build(v);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Bad Version JSON, missing: assets");
}

// The metadata is handed in ready-made, so no server has to answer at the address. The agent must
// come directly before its two properties, and the jar path and API root form one argument.
TEST_F(CommandLineFixture, YggdrasilAgentWithPrefetchedMetadata) {
  account::YggdrasilAccount y;
  y.api_root = "http://127.0.0.1:1/api/yggdrasil";
  y.access_token = "secret";
  options.account = y;
  CommandLineInputs in;
  auto v = sample_version(false);
  in.options = &options;
  in.version = &v;
  in.dirs = dirs;
  in.instance_dir = root / "instances" / "one";
  in.game_version = "1.20.4";
  in.authlib_injector_jar = root / "authlib-injector.jar";
  in.yggdrasil_metadata = "{}";
  auto args = build_launch_arguments(in);
  ASSERT_TRUE(args);
  auto agent =
      std::find(args->begin(), args->end(), "-javaagent:" + in.authlib_injector_jar.string() + "=" + y.api_root);
  ASSERT_NE(agent, args->end());
  EXPECT_EQ(*(agent + 1), "-Dauthlibinjector.side=client");
  // Carries the metadata set above in encoded form, which spares the value any quoting.
  EXPECT_EQ(*(agent + 2), "-Dauthlibinjector.yggdrasil.prefetched=e30=");
  // The token of the account must not appear as an argument of its own; the list holds the
  // reference to it.
  EXPECT_EQ(std::find(args->begin(), args->end(), "secret"), args->end());
}

// Percent signs are doubled so that the batch interpreter does not read them as variables, and an
// entry that already has its quotes gets no second pair.
TEST(StartScript, BatchQuoting) {
  const std::pair<const char*, const char*> ok[] = {
      {"plain", "\"plain\""}, {"a b", "\"a b\""}, {"100%", "\"100%%\""}, {"\"-Dx=${y}\"", "\"-Dx=${y}\""}};
  for (const auto& [in, out] : ok) EXPECT_EQ(*batch_quote(in), out) << in;
  // A quote inside the text or a line break cannot be kept within one quoted batch argument, so
  // these are refused instead of altered.
  for (const char* bad : {"a\"b", "a\nb", "a\rb"}) EXPECT_FALSE(batch_quote(bad)) << bad;
  // The length is given because a plain C string would end at the zero byte and leave just the
  // harmless "a".
  EXPECT_FALSE(batch_quote(std::string_view("a\0b", 3)));
  // The reference turns into a variable of the environment, so its percent signs must stay single,
  // unlike those in ordinary text.
  EXPECT_EQ(*batch_quote("--t=" + std::string(kAccessTokenReference)), "\"--t=%TOVEL_ACCESS_TOKEN%\"");

  // Three inputs leave their mark by what is missing: the wrapper of two blanks adds nothing
  // before Java, the path loses its long-path prefix, and no argument file means that the
  // arguments stand in the script. The fixed time of 42 makes the text comparable.
  StartScript s{
      platform::OsFamily::Windows, "C:\\inst", "\\\\?\\C:\\java\\bin\\java.exe", {"-cp", "a;b"}, "echo hi", "  ", 42};
  EXPECT_EQ(*start_script_text(s),
            ":: This file is automatically generated by Tovel Launcher.\n"
            ":: Tovel Launcher has created this file at 42.\n"
            ":: NOTE: Don't use this file to launch game.\n\n"
            "cd \"C:\\inst\"\n"
            "echo hi\n"
            "\"C:\\java\\bin\\java.exe\" \"-cp\" \"a;b\"");
}

// The POSIX script is run for real, with a stand-in for Java that prints its
// arguments one per line, so quoting is proven by the shell itself.
TEST(StartScript, PosixScriptDeliversEveryArgumentIntact) {
  testing::TempDir dir;
  // The folder's own name holds both kinds of quotes and a dollar sign, so the script's change of
  // directory is tested along with the arguments.
  auto inst = dir.path() / "it's an \"instance\" $HOME";
  fs::create_directories(inst);
  auto java = dir.path() / "bin dir" / "java";
  fs::create_directories(java.parent_path());
  // Prints the working directory first and then the arguments; the mode makes it executable, which
  // the script's exec needs.
  ASSERT_TRUE(core::write_file_atomic(java, "#!/bin/sh\npwd\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n", 0755));
  // Each element would change if the shell interpreted it: commands to run, a pattern to expand, a
  // lone quote, an empty argument that could vanish. The first loses its outer quotes on purpose,
  // as version templates write them.
  std::vector<std::string> args{"\"-Dquoted=a b\"",
                                "$(touch pwned)",
                                "`id`",
                                "a'b",
                                "*",
                                "",
                                "--accessToken",
                                std::string(kAccessTokenReference),
                                "pre" + std::string(kAccessTokenReference) + "post"};
  StartScript s{platform::OsFamily::Linux, inst, java, args, "", "", unix_now_ms()};
  auto path = write_start_script(s);
  ASSERT_TRUE(path) << path.error().display();
  // Rights for the owner and nobody else, with execution among them.
  EXPECT_EQ(fs::status(*path).permissions() & fs::perms::all, fs::perms::owner_all);
  auto text = *core::read_file(*path);
  EXPECT_TRUE(text.starts_with("#!/bin/sh\n\n# This file is automatically generated by Tovel Launcher.\n"));
  // With exec, Java takes over the shell's process, so the id of the started script is the id of
  // the game.
  EXPECT_NE(text.find("\nexec '"), std::string::npos);

  core::ProcessSpec plan;
  plan.program = "bash";
  plan.args = {path->string()};
  // Differs from the instance folder, so the directory printed first proves that the script
  // changed it.
  plan.working_directory = dir.path();
  // The value has a blank and a dollar sign and must arrive whole, both as an argument of its own
  // and in the middle of one.
  plan.set_environment = {{"TOVEL_ACCESS_TOKEN", "tok en$x"}};
  auto r = core::run_process(plan, std::chrono::seconds(10));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, inst.string() +
                        "\n-Dquoted=a b\n$(touch pwned)\n`id`\na'b\n*\n\n--accessToken\ntok en$x\npretok en$xpost\n");
  // The file would appear if the substitution in the arguments had been run, before the change of
  // directory here or after it in the instance folder.
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
  EXPECT_FALSE(fs::exists(inst / "pwned"));
}

// For Java 9 and later the script names an argument file: the elements, the
// token among them, never reach the command line.
TEST(ArgumentFile, HoldsTheElementsInJavasFormForAMomentOnly) {
  const std::string token(kAccessTokenReference);
  std::vector<std::string> args{"\"-Dquoted=a b\"",    "back\\slash", "say \"hi\"", "line\nbreak\r", "tab\there\f",
                                "#no comment",         "@no-file",    "",           "--accessToken", token,
                                "pre" + token + "post"};
  // Every element gets quotes, which keeps # from starting a comment and @ from naming a file.
  // Backslashes and quotes are escaped, and line breaks, tabs and form feeds are spelled out. The
  // token's real value goes in here and is escaped the same way: to"k\en turns into to\"k\\en.
  EXPECT_EQ(*java_argument_file_text(args, "to\"k\\en"),
            "\"-Dquoted=a b\"\n\"back\\\\slash\"\n\"say \\\"hi\\\"\"\n\"line\\nbreak\\r\"\n\"tab\\there\\f\"\n"
            "\"#no comment\"\n\"@no-file\"\n\"\"\n\"--accessToken\"\n\"to\\\"k\\\\en\"\n\"preto\\\"k\\\\enpost\"\n");
  // A zero byte cannot be part of an argument, so the text is refused.
  EXPECT_FALSE(java_argument_file_text({std::string("a\0b", 3)}, "t"));

  testing::TempDir dir;
  StartScript s{platform::OsFamily::Linux, dir.path(), "/opt/java/bin/java", args, "", "prime-run", 42};
  // The single quote in the path has to be closed, escaped and opened again, and the @ stays
  // within the same quoted word.
  s.argument_file = dir.path() / "it's" / "arguments";
  auto text = *start_script_text(s);
  EXPECT_TRUE(text.ends_with("\nexec prime-run '/opt/java/bin/java' '@" + dir.path().string() + "/it'\\''s/arguments'"))
      << text;
  // Nothing of the argument list may be left in the script once it names the file.
  EXPECT_EQ(text.find("accessToken"), std::string::npos);

  // The folder "temp" does not exist yet, so create has to make it as well as a private folder
  // inside.
  auto file = ArgumentFile::create(dir.path() / "temp", "\"--accessToken\"\n\"secret\"\n");
  ASSERT_TRUE(file) << file.error().display();
  auto path = (*file)->path();
  // The file holds a token, so it is readable and writable by its owner alone, and its folder is
  // closed to others too.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(path.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  (*file)->remove_once_read();
  // This read takes the place of Java's and is what lets the removal go ahead.
  EXPECT_EQ(core::read_file(path).value_or(""), "\"--accessToken\"\n\"secret\"\n");  // Java reads it at its start
  // The file goes first, then its folder: the folder gone is the end of both.
  EXPECT_TRUE(testing::wait_until([&] { return !fs::exists(path.parent_path()); }));
  EXPECT_FALSE(fs::exists(path));

  // Never read: it goes with its last owner.
  auto unread = ArgumentFile::create(dir.path() / "temp", "x");
  ASSERT_TRUE(unread);
  path = (*unread)->path();
  (*unread)->remove_once_read();
  // The arrow reaches the shared pointer inside the expected value, so this drops the last owner
  // and leaves the expected itself in place.
  unread->reset();
  // Checked without waiting, because the removal has to be finished by the time the last owner is
  // gone.
  EXPECT_FALSE(fs::exists(path.parent_path()));
  // Both files took their private folders with them, while the common folder above stays.
  EXPECT_TRUE(fs::is_empty(dir.path() / "temp"));
}

}  // namespace
}  // namespace tovel::launch
