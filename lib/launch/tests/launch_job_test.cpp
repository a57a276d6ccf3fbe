// Launches through the launch plugin with the machine's JDK running a tiny
// stand-in game, its files served by loopback fakes.

#include <gtest/gtest.h>
#include <signal.h>
#include <zip.h>

#include <fstream>
#include <future>
#include <sstream>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/log.hpp"
#include "tovel/core/process.hpp"
#include "tovel/download/engine.hpp"
#include "tovel/hash/digest.hpp"
#include "tovel/install/vanilla.hpp"
#include "tovel/instance/playtime.hpp"
#include "tovel/launch/plugin.hpp"
#include "tovel/launch/start_script.hpp"
#include "tovel/statistics/statistics.hpp"
#include "tovel/testing/fake_service.hpp"
#include "tovel/testing/log_recorder.hpp"
#include "tovel/testing/plugin_harness.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/testing/wait_until.hpp"

namespace tovel::launch {
namespace {

namespace fs = std::filesystem;
using testing::Reply;

std::string digest(std::string_view bytes, download::Checksum::Algorithm a) {
  hash::Hasher h(a);
  h.update(bytes);
  return h.finish_hex();
}

std::string read(const fs::path& p) { return core::read_file(p).value_or(""); }

// Builds the archive on disk and reads it back, since zip_open works on a path. zip_file_add only
// records each source; the bytes are written in zip_close, so the read must come after the close
// and before the temporary directory goes out of scope.
std::string zip_bytes(const std::vector<std::pair<std::string, std::string>>& entries) {
  testing::TempDir dir;
  auto path = dir.path() / "a.zip";
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  // The zip sources borrow their buffers (the last argument of zip_source_buffer is 0), so every
  // string has to live until zip_close. Each one sits behind its own pointer because growing a
  // vector of plain strings could move short strings and leave an earlier source pointing at old
  // storage.
  std::vector<std::unique_ptr<std::string>> keep;
  for (const auto& [name, data] : entries) {
    keep.push_back(std::make_unique<std::string>(data));
    zip_file_add(z, name.c_str(), zip_source_buffer(z, keep.back()->data(), keep.back()->size(), 0), ZIP_FL_ENC_UTF_8);
  }
  zip_close(z);
  return read(path);
}

// Compiled once: the game's classes and the agent jar.
struct JavaParts {
  fs::path java;
  std::string game_class;
  std::string agent_jar;
};

// Function-local statics make the first caller run javac and later callers share the result. If
// javac is missing or the compile fails, game_class stays empty, and SetUp checks just that field
// before a test goes on. The directory is held by a pointer that is never deleted, so its
// destructor does not run at exit.
const JavaParts& java_parts() {
  static testing::TempDir* dir = new testing::TempDir;
  static JavaParts parts = [] {
    JavaParts p;
    auto javac = core::find_in_path("javac", std::getenv("PATH") ? std::getenv("PATH") : "");
    if (!javac) return p;
    // The javac found on PATH is often a symbolic link. Resolving it leads to the JDK's own bin
    // directory, where java sits next to the real javac.
    auto real = fs::canonical(*javac);
    p.java = real.parent_path() / "java";
    core::ProcessSpec plan;
    plan.program = real;
    // Release 8 keeps the class files loadable by Java 8 and later, so the tests do not depend on
    // which newer JDK is installed.
    plan.args = {"--release",
                 "8",
                 "-d",
                 dir->path().string(),
                 std::string(TOVEL_TEST_DATA) + "/Game.java",
                 std::string(TOVEL_TEST_DATA) + "/Agent.java"};
    auto r = core::run_process(plan, std::chrono::seconds(120));
    if (!r || !r->status || !r->status->success()) return p;
    p.game_class = read(dir->path() / "Game.class");
    // The JVM finds the agent's entry class through Premain-Class. The line break after it
    // matters, because a manifest's last line is not parsed properly without one.
    p.agent_jar = zip_bytes({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nPremain-Class: Agent\n"},
                             {"Agent.class", read(dir->path() / "Agent.class")}});
    return p;
  }();
  return parts;
}

class LaunchJob : public ::testing::Test {
 protected:
  // The libraries are served before the versions are written, because write_version calls
  // library(), which looks up each body in files and throws when the path is unknown. A failed
  // assertion on the compiled class ends SetUp and gtest then skips the test body.
  void SetUp() override {
    ASSERT_FALSE(java_parts().game_class.empty()) << "javac could not build the stand-in game";
    plugin.setup(app);
    fs::create_directories(instances / "modern");
    fs::create_directories(instances / "legacy");
    serve("/libraries/org/tovel/lib/1/lib-1.jar", zip_bytes({{"lib.txt", "library"}}));
    // Two entries belong in the natives directory, one of them in a subdirectory; the others have
    // names that point out of it. For example, "../escape.so" taken literally under
    // versions/1.20.4/tovel-natives would land in versions/1.20.4.
    serve("/libraries/org/tovel/native/1/native-1-natives-linux.jar", zip_bytes({{"libgame.so", "native"},
                                                                                 {"sub/libmore.so", "more"},
                                                                                 {"../escape.so", "x"},
                                                                                 {"/abs-escape.so", "x"},
                                                                                 {"sub/../../escape2.so", "x"}}));
    serve("/assets/ab/" + asset_hash, asset_body);
    write_version("1.20.4", true);
    write_version("1.12.2", false);
  }

  // The launch command can answer while the game is still running, so the recorded processes are
  // killed here, before the members, and with them the temporary directory, are destroyed.
  void TearDown() override {
    for (int pid : started) ::kill(pid, SIGKILL);
  }

  // Keeps a copy of the body in files, where library() later takes its size and digest, and only
  // then moves the original into the reply. Swapping the two statements would store an empty or
  // unspecified body.
  void serve(const std::string& path, std::string body) {
    files[path] = body;
    fake.on("GET", path, Reply{200, std::move(body), {}, "application/octet-stream"});
  }

  // Describes a served file the way a version JSON does, with digest and size taken from the very
  // bytes the fake returns, so a correct download passes its check. A native library is listed
  // under a classifier that the natives map selects for linux; a plain one is an artifact. The
  // path must have been served already.
  core::Json library(const std::string& name, const std::string& path, bool native) {
    const auto& body = files.at("/libraries/" + path);
    core::Json info{{"path", path},
                    {"url", fake.base_url() + "/libraries/" + path},
                    {"sha1", digest(body, download::Checksum::Algorithm::Sha1)},
                    {"size", body.size()}};
    if (native)
      return {{"name", name},
              {"natives", {{"linux", "natives-linux"}}},
              {"downloads", {{"classifiers", {{"natives-linux", info}}}}}};
    return {{"name", name}, {"downloads", {{"artifact", info}}}};
  }

  // Writes the version's JSON and its jar, so a launch finds both on disk and has only libraries
  // and assets to fetch. The modern form gives game and JVM arguments as lists; the legacy form
  // has a single string for the game and no JVM arguments, so the launcher has to supply the
  // classpath and the natives path itself.
  void write_version(const std::string& id, bool modern) {
    core::Json v{{"id", id},
                 {"type", "release"},
                 {"mainClass", "Game"},
                 {"assets", "12"},
                 {"assetIndex",
                  {{"id", "12"},
                   {"sha1", std::string(40, '0')},
                   {"size", 2},
                   {"totalSize", 2},
                   {"url", fake.base_url() + "/index.json"}}},
                 {"javaVersion", {{"component", "java-runtime-gamma"}, {"majorVersion", 17}}},
                 {"libraries",
                  {library("org.tovel:lib:1", "org/tovel/lib/1/lib-1.jar", false),
                   library("org.tovel:native:1", "org/tovel/native/1/native-1-natives-linux.jar", true)}}};
    if (modern) {
      v["minimumLauncherVersion"] = 21;
      v["arguments"] = {
          {"game",
           {"--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir", "${game_directory}",
            "--assetsDir", "${assets_root}", "--uuid", "${auth_uuid}", "--accessToken", "${auth_access_token}",
            "--clientId", "${clientid}", "--userType", "${user_type}", "--versionType", "${version_type}"}},
          {"jvm", {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}}};
    } else {
      v["minecraftArguments"] = "--username ${auth_player_name}";
      v["minimumLauncherVersion"] = 18;
    }
    auto dir = root / "versions" / id;
    fs::create_directories(dir);
    ASSERT_TRUE(core::write_file_atomic(dir / (id + ".json"), v.dump()));
    ASSERT_TRUE(core::write_file_atomic(dir / (id + ".jar"), zip_bytes({{"Game.class", java_parts().game_class}})));
  }

  // Gives the plugin its paths and hooks. Plain values such as window_wait are copied when this
  // runs, while the lambdas that capture this read files_gate and raise the counters at the moment
  // they are called, so a test can set the gate after SetUp.
  LaunchEnvironment environment() {
    LaunchEnvironment env;
    env.data_root = root;
    env.instances = instances;
    env.authlib_injector_jar = root / "authlib-injector.jar";
    env.temp = temp;
    env.family = platform::OsFamily::Linux;
    env.authlib_injector_base = injector.base_url();
    env.files.library_tasks = install::library_download_tasks;
    // The counter goes up on every entry, but only the entry that sees 0 can wait. A
    // default-constructed shared_future is not valid, so tests that set no gate go straight to the
    // real download.
    env.files.download_files = [this](std::vector<download::DownloadTask> tasks, const config::DownloadConfig& c,
                                      const download::DownloadState& s, std::stop_token st) {
      // A test may hold the first file completion, as a slow disk would, whatever its stop says.
      if (files_entered++ == 0 && files_gate.valid()) files_gate.wait();
      return download::download_files(std::move(tasks), config::download_options(c), s, st);
    };
    env.files.logging_config = "<Configuration/>";
    // Returns one task instead of reading an asset index; the index URL in the version JSON is not
    // served by SetUp. The call count lets a test tell a launch that listed its assets from one
    // that trusted the marker. The task's digest and size come from asset_body, as does the served
    // reply.
    env.files.asset_tasks = [this](const version::GameDirectories& dirs, const version::ResolvedVersion&,
                                   std::stop_token) -> std::expected<std::vector<download::DownloadTask>, LaunchError> {
      ++asset_task_calls;
      return std::vector<download::DownloadTask>{
          {fake.base_url() + "/assets/ab/" + asset_hash, dirs.assets / "objects" / "ab" / asset_hash, asset_body.size(),
           download::Checksum::sha1(asset_hash), download::DownloadTaskType::Assets}};
    };
    // Answers with the JDK that compiled the game, whatever version is required, so the
    // majorVersion of 17 in the JSON does not decide which Java runs.
    env.resolve_java =
        [](const java_runtime::JavaRequirement&) -> std::expected<java_runtime::ResolvedJava, java_runtime::Error> {
      return java_runtime::ResolvedJava{java_parts().java, java_runtime::JavaArch::x64};
    };
    // The constant is widened to 64 bits before the shift and gives 1,073,741,824. args() turns
    // auto_memory off, so the heap limit follows max_memory: 128 becomes -Xmx128M.
    env.available_memory = [] { return std::uint64_t{1} << 30; };
    env.window_wait = window_wait;
    return env;
  }

  // Builds the command's arguments from the real config and instance types, then turns them into
  // core::Json by dumping and parsing, so the plugin receives them as serialised data. The channel
  // number 1 matches the id given to RecordingChannel; the two must stay equal for messages to
  // reach stages().
  core::Json args(const std::string& id, const std::string& mc, account::Account account = offline()) {
    config::Config c;
    c.current_account = std::move(account);
    c.prefer_mojang_java = false;
    c.launch.auto_memory = false;
    c.launch.max_memory = 128;
    c.launch.gc = config::GcType::Serial;
    instance::Instance inst;
    inst.id = id;
    inst.config.name = id;
    inst.config.runtime.minecraft = mc;
    core::OJson cj = c, ij = inst;
    return {{"config", core::Json::parse(cj.dump())},
            {"instance", core::Json::parse(ij.dump())},
            {"channel", core::Json::object({{"__channel__", 1u}})}};
  }

  // The parse result is dereferenced unchecked, so the literal has to remain a valid UUID; it is
  // written without dashes.
  static account::Account offline() {
    return account::OfflineAccount{"Steve", *core::Uuid::parse("0123456789abcdef0123456789abcdef"), {}};
  }

  // Blocks until the command answers, which is why tests that need a launch in progress call it
  // through std::async. A number is the game's pid and is noted for TearDown; an error is passed
  // on unchanged and leaves nothing to kill.
  core::CommandOutcome spawn(const core::Json& a) {
    auto r = testing::call_command(plugin, app, "cmd_spawn_launch_task", a, channel);
    if (r && r->is_number()) started.push_back(r->get<int>());
    return r;
  }

  // The game's report has the pid on its first line and what it was given on the lines after it. A
  // missing file reads as empty and yields no lines, so callers assert that the result is not
  // empty before using argv[0].
  std::vector<std::string> report(const std::string& id) {
    std::vector<std::string> lines;
    std::istringstream in(read(instances / id / "report.txt"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  // Joins neighbouring messages for the same job, since one stage may report progress many times:
  // Prepare, CompleteFiles, CompleteFiles gives two entries. A stage that returns after another is
  // listed again.
  std::vector<std::string> stages() {
    std::vector<std::string> seen;
    for (const auto& m : channel->messages()) {
      auto job = m["job"].get<std::string>();
      if (seen.empty() || seen.back() != job) seen.push_back(job);
    }
    return seen;
  }

  // Declaration order matters from here on. Later initialisers use earlier members (root needs
  // dir, asset_hash needs asset_body), and destruction runs backwards, so the plugin goes away
  // before the app, the fakes and the directories its environment refers to.
  testing::TempDir dir;
  // The space in this name, as in the temp directory's, makes every launch carry paths that break
  // apart unless the script and the argument file quote them.
  fs::path root = dir.path() / "data root";
  fs::path instances = root / "instances";
  fs::path temp = dir.path() / "per-run temp";
  testing::FakeService fake;
  testing::FakeService injector;
  std::map<std::string, std::string> files;
  std::string asset_body = "asset bytes";
  std::string asset_hash = digest(asset_body, download::Checksum::Algorithm::Sha1);
  // Atomic because the hooks may run on another thread than the test, which polls files_entered
  // while a launch is in progress.
  std::atomic<int> asset_task_calls{0};
  std::atomic<int> files_entered{0};
  std::shared_future<void> files_gate;
  std::chrono::milliseconds window_wait{20000};
  testing::LogRecorder recorder;
  // Ends each recorded line with a line break, so a search cannot match text made of the end of
  // one line and the start of the next.
  std::string logged() {
    std::string all;
    for (const auto& l : recorder.lines()) all += l + "\n";
    return all;
  }
  testing::RecordingApp app;
  std::shared_ptr<testing::RecordingChannel> channel = std::make_shared<testing::RecordingChannel>(1);
  core::Plugin plugin = make_plugin([this] { return environment(); });
  std::vector<int> started;
};

TEST_F(LaunchJob, ModernAndLegacyVersionsReachJavaIntact) {
  for (auto [id, mc] : {std::pair{"modern", "1.20.4"}, std::pair{"legacy", "1.12.2"}}) {
    SCOPED_TRACE(id);
    // A fresh channel for each launch keeps the first version's stages out of the second one's
    // list.
    channel = std::make_shared<testing::RecordingChannel>(1);
    auto answer = spawn(args(id, mc));
    ASSERT_TRUE(answer) << answer.error().dump();
    auto argv = report(id);
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(argv[0], std::to_string(answer->get<int>()));  // the pid of the Java process itself
    auto has = [&](const std::string& a) { return std::find(argv.begin(), argv.end(), a) != argv.end(); };
    auto natives = root / "versions" / mc / "tovel-natives";
    // The expected classpath is the library followed by the version jar. The comparison is on the
    // whole reported line, so an extra entry, such as the natives archive, or another order makes
    // it fail.
    auto cp = (root / "libraries/org/tovel/lib/1/lib-1.jar").string() + ":" +
              (root / "versions" / mc / (std::string(mc) + ".jar")).string();
    EXPECT_TRUE(has("-Djava.library.path=" + natives.string()));  // legacy: its quotes removed
    EXPECT_TRUE(has("cp=" + cp)) << ::testing::PrintToString(argv);
    EXPECT_TRUE(has("802367"));
    EXPECT_TRUE(has("Steve"));
    EXPECT_TRUE(has("-Xmx128M"));
    EXPECT_TRUE(has("--width"));
    EXPECT_EQ(read(natives / "libgame.so"), "native");
    EXPECT_EQ(read(natives / "sub" / "libmore.so"), "more");
    EXPECT_FALSE(fs::exists(natives.parent_path() / "escape.so"));
    EXPECT_FALSE(fs::exists(root / "versions" / "escape2.so"));
    auto seen = stages();
    // The minimum matters because resize would otherwise pad a short list with empty strings; this
    // way a missing stage shows up as a shorter list.
    seen.resize(std::min<std::size_t>(seen.size(), 6));  // the game's later lines may or may not be reported
    EXPECT_EQ(seen, (std::vector<std::string>{"Prepare", "CompleteFiles", "GenerateScriptlet", "WaitForLaunch",
                                              "LogSettingUser", "LogLwjglVersion"}));
    for (auto marker : {kAssetsMarker, kLibrariesMarker}) EXPECT_TRUE(fs::exists(instances / id / marker));
    // The script is kept in the instance after the launch, so the session value that reached the
    // game above must not be written into it.
    auto script = read(instances / id / ".cache" / "tovel-launch.sh");
    EXPECT_EQ(script.find("802367"), std::string::npos);
    EXPECT_EQ(instance::read_last_played(instances / id, platform::OsFamily::Linux).has_value(), true);
  }
  auto log = logged();
  // Finding the masked form first proves that the line was logged at all; the absence checked next
  // would also hold for an empty log.
  EXPECT_NE(log.find("Session token ********"), std::string::npos);
  EXPECT_EQ(log.find("Session token 802367"), std::string::npos);
  EXPECT_NE(log.find("Found LWJGL version, the game seems to have started successfully."), std::string::npos);

  auto stats = statistics::read_statistics(root / "statistics.json");
  ASSERT_TRUE(stats);
  // One entry for each launch that succeeded. The third launch below raises it to three, so
  // skipping the file checks does not skip the statistics.
  EXPECT_EQ(stats->size(), 2u);

  // Fresh markers: nothing is fetched or listed again.
  fake.clear_requests();
  // Without clearing, the searches below could match lines from the two earlier launches. The call
  // count is copied for the same reason: only a change from here on matters.
  recorder.clear();
  int calls = asset_task_calls;
  ASSERT_TRUE(spawn(args("modern", "1.20.4")));
  EXPECT_EQ(fake.request_count(), 0u);
  EXPECT_EQ(asset_task_calls, calls);
  EXPECT_NE(logged().find("Found file \".tovel-assets-ok\", no need to check assets files."), std::string::npos);
  EXPECT_EQ(statistics::read_statistics(root / "statistics.json")->size(), 3u);
}

// Java 17 reads the game's arguments from a private file that is gone once it
// started: no other user sees the token on the command line. And the game gets
// none of the launcher's own variables.
TEST_F(LaunchJob, TheTokenStaysOffTheCommandLineAndTheLauncherKeepsItsVariables) {
  // These go into the test process's own environment, because a child process inherits it unless
  // the launcher removes them.
  const std::pair<const char*, const char*> own[] = {{"TOVEL_BRIDGE_TOKEN", "bridge-secret"},
                                                     {"TOVEL_CURSEFORGE_API_KEY", "curseforge-secret"},
                                                     {"TOVEL_UPDATE_BASE_URL", "https://127.0.0.1:1/"},
                                                     {"TOVEL_ACCESS_TOKEN", "stale"}};
  for (auto [name, value] : own) ::setenv(name, value, 1);
  // The command line is read from /proc after the launch has answered, which needs a game that is
  // still running by then.
  ASSERT_TRUE(core::write_file_atomic(instances / "modern" / "scenario.txt", "linger"));
  auto a = args("modern", "1.20.4");
  // Quotes, backslashes, # and whitespace all have a meaning in a Java argument file, and @ at the
  // start of an argument names such a file. Each has to come through unchanged. The single quotes
  // added below keep the text together when the extra arguments are split into words.
  const std::string odd = "say \"hi\" back\\slash #hash @at\ttab";
  a["config"]["launch"]["extra_mc_args"] = "'" + odd + "'";  // one word
  auto answer = spawn(a);
  // Cleared before the first assertion, since a failing ASSERT returns at once and would leave the
  // variables set for later tests.
  for (auto [name, value] : own) ::unsetenv(name);
  ASSERT_TRUE(answer) << answer.error().dump();

  // What Java was given, as the game sees it: unchanged.
  auto argv = report("modern");
  auto has = [&](const std::string& e) { return std::find(argv.begin(), argv.end(), e) != argv.end(); };
  EXPECT_TRUE(has("802367"));
  EXPECT_TRUE(has(odd)) << ::testing::PrintToString(argv);
  // What every user sees of the running game.
  auto cmdline = read(fs::path("/proc") / std::to_string(answer->get<int>()) / "cmdline");
  // An unreadable or already ended process gives an empty string, and then the two absence checks
  // below would pass without showing anything.
  ASSERT_FALSE(cmdline.empty());
  EXPECT_EQ(cmdline.find("802367"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("--accessToken"), std::string::npos) << cmdline;
  // The kernel separates arguments with NUL bytes, so this looks for an argument that begins with
  // @ and the temp path. The explicit length of 2 is needed because a string built from the bare
  // literal would stop at the NUL and be empty.
  EXPECT_NE(cmdline.find(std::string("\0@", 2) + temp.string()), std::string::npos) << cmdline;
  EXPECT_TRUE(fs::is_empty(temp)) << "the argument file is gone once Java has read it";
  auto script = read(instances / "modern" / ".cache" / "tovel-launch.sh");
  EXPECT_EQ(script.find("802367"), std::string::npos);
  // The script quotes every argument on its own: the pattern is one argument's closing quote, a
  // space, and the opening quote of the argument file.
  EXPECT_NE(script.find("' '@" + temp.string()), std::string::npos) << script;

  auto environment = read(instances / "modern" / "environment.txt");
  ASSERT_FALSE(environment.empty());
  EXPECT_EQ(environment.find("TOVEL_"), std::string::npos) << environment;
  // The added line break lets HOME match when it is the first variable, while a name that merely
  // ends in HOME does not match.
  EXPECT_NE(("\n" + environment).find("\nHOME="), std::string::npos);  // the player's own environment is kept
}

// Runs the game through three endings on one instance. A crash before the window is an error and
// adds no statistics entry; a game that says nothing is still answered with its pid once the wait
// of 2 seconds is over; heavy output must not stall the launch or get lost from the log.
TEST_F(LaunchJob, GameScenarios) {
  struct Case {
    const char* scenario;
    std::chrono::milliseconds wait;
    const char* error_kind;  // null: answers the pid
    const char* log_line;
  };
  const Case cases[] = {
      // The log line keeps the platform's form of the status; the answer is a sentence.
      {"crash", std::chrono::seconds(20), "MinecraftExited", "ERROR Minecraft exits with error code exit code: 1"},
      {"silent", std::chrono::seconds(2), nullptr, "INFO Spawning minecraft process"},
      {"flood", std::chrono::seconds(20), nullptr, "line 199999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    ASSERT_TRUE(core::write_file_atomic(instances / "modern" / "scenario.txt", c.scenario));
    window_wait = c.wait;
    // The statistics file does not exist until a launch has succeeded, so a failed read counts as
    // zero entries. Comparing before and after keeps the cases independent of each other.
    auto before = statistics::read_statistics(root / "statistics.json")
                      .value_or(std::vector<statistics::StatisticsEntry>{})
                      .size();
    auto answer = spawn(args("modern", "1.20.4"));
    auto after = statistics::read_statistics(root / "statistics.json")
                     .value_or(std::vector<statistics::StatisticsEntry>{})
                     .size();
    if (c.error_kind) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error()["kind"], c.error_kind);
      EXPECT_EQ(answer.error()["message"], "Minecraft exits with error code 1");
      EXPECT_EQ(after, before);
    } else {
      ASSERT_TRUE(answer) << answer.error().dump();
      EXPECT_EQ(after, before + 1);
    }
    // Polls because the game's output goes on being logged after the command has answered.
    EXPECT_TRUE(testing::wait_until([&] { return logged().find(c.log_line) != std::string::npos; })) << c.log_line;
  }
}

TEST_F(LaunchJob, OneLaunchAtATimeAndCancelFreesTheSlot) {
  fake.on("GET", "/assets/ab/" + asset_hash,
          Reply{200, asset_body, {}, "application/octet-stream", {}, 1, std::chrono::milliseconds(2000)});
  auto first = std::async(std::launch::async, [&] { return spawn(args("modern", "1.20.4")); });
  // A request at the fake shows that the first launch holds the slot and is already fetching
  // files; calling earlier could let the second launch get there first.
  EXPECT_TRUE(testing::wait_until([&] { return fake.request_count() > 0; }));
  auto second = testing::call_command(plugin, app, "cmd_spawn_launch_task", args("legacy", "1.12.2"), channel);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), core::OJson({{"kind", "AnothorInstanceLaunching"}}));

  EXPECT_EQ(*testing::call_command(plugin, app, "cmd_cancel_launch_task"), nullptr);
  auto cancelled = first.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error()["kind"], "Aborted");
  EXPECT_TRUE(cancelled.error()["message"].get<std::string>().ends_with("was cancelled"));
  // A marker left by a cancelled launch would make the next one skip the asset check although the
  // download never finished.
  EXPECT_FALSE(fs::exists(instances / "modern" / kAssetsMarker));
  EXPECT_NE(logged().find("Launch cancelled"), std::string::npos);

  // Puts the plain reply back so the next launch is not slowed. That launch succeeding shows the
  // slot is free again, and the last call shows that cancelling after a launch has answered is
  // accepted and yields null.
  serve("/assets/ab/" + asset_hash, asset_body);
  auto again = spawn(args("legacy", "1.12.2"));
  EXPECT_TRUE(again) << again.error().dump();
  EXPECT_EQ(*testing::call_command(plugin, app, "cmd_cancel_launch_task"), nullptr);
}

// A cancelled launch may still be completing files (a step that has not looked
// at its stop yet); a new launch is refused until it has ended instead of
// writing the same files beside it.
TEST_F(LaunchJob, ALaunchRightAfterACancelWaitsUntilTheCancelledOneHasEnded) {
  std::promise<void> release;
  // Must be set before the launch starts, because the hook looks at the gate when the first
  // completion enters.
  files_gate = release.get_future().share();
  auto first = std::async(std::launch::async, [&] { return spawn(args("modern", "1.20.4")); });
  // From here the first launch is known to be held inside its file completion, so the cancel
  // reaches it at a point where it cannot react.
  EXPECT_TRUE(testing::wait_until([&] { return files_entered > 0; }));
  EXPECT_EQ(*testing::call_command(plugin, app, "cmd_cancel_launch_task"), nullptr);
  auto second = spawn(args("legacy", "1.12.2"));
  // Released before any ASSERT. An early return would destroy the future first, whose destructor
  // waits for the launch, while the launch would still be waiting for this promise.
  release.set_value();
  ASSERT_FALSE(second) << "a second launch ran while the cancelled one still completed files";
  EXPECT_EQ(second.error(), core::OJson({{"kind", "AnothorInstanceLaunching"}}));

  auto cancelled = first.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), core::OJson({{"kind", "Aborted"}, {"message", "task 1 was cancelled"}}));
  // One entry in total: the refused launch never reached file completion, and the cancelled one
  // did not go on to another round.
  EXPECT_EQ(files_entered, 1);
  auto again = spawn(args("legacy", "1.12.2"));
  EXPECT_TRUE(again) << again.error().dump();
}

// Each launch fails at a different point: without an account, with an instance id that climbs out
// of the instances directory, and with a version that has no JSON on disk. The last one gets as
// far as CompleteFiles, so its file error is reported from there.
TEST_F(LaunchJob, FailuresBeforeTheGameStarts) {
  auto no_account = args("modern", "1.20.4");
  no_account["config"]["current_account"] = nullptr;
  auto answer = spawn(no_account);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), core::OJson({{"kind", "InvalidProfile"}}));

  auto bad_id = args("../escape", "1.20.4");
  answer = spawn(bad_id);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error()["kind"], "InvalidInstance");

  auto missing = args("modern", "9.9");
  answer = spawn(missing);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error()["kind"], "Io");
  EXPECT_EQ(stages().back(), "CompleteFiles");
}

// The injector fake publishes the jar's digest, the jar itself and the metadata of the account's
// server. The first launch has to replace the jar in place and run it; the second is offered a
// digest that does not fit and must stop without keeping a jar.
TEST_F(LaunchJob, YggdrasilAccountRunsTheVerifiedAgent) {
  const auto& jar = java_parts().agent_jar;
  auto sha = digest(jar, download::Checksum::Algorithm::Sha256);
  injector.on(
      "GET", "/artifact/latest.json",
      Reply{200,
            core::Json{{"download_url", injector.base_url() + "/agent.jar"}, {"checksums", {{"sha256", sha}}}}.dump()});
  injector.on("GET", "/agent.jar", Reply{200, jar, {}, "application/octet-stream"});
  injector.on("GET", "/api/yggdrasil", Reply{200, "{\"meta\":{}}"});
  // A tampered jar already in place is replaced by the published one.
  ASSERT_TRUE(core::write_file_atomic(root / "authlib-injector.jar", "tampered"));

  account::YggdrasilAccount y;
  y.api_root = injector.base_url() + "/api/yggdrasil";
  y.access_token = "ygg-secret-token";
  y.identifier = *core::Uuid::parse("fedcba9876543210fedcba9876543210");
  y.profile.name = "Alex";
  auto answer = spawn(args("modern", "1.20.4", y));
  ASSERT_TRUE(answer) << answer.error().dump();
  EXPECT_EQ(read(root / "authlib-injector.jar"), jar);
  // The test itself never writes agent.txt, so the match shows that the agent ran inside the game
  // and was handed the API root.
  EXPECT_EQ(read(instances / "modern" / "agent.txt"), y.api_root);
  auto argv = report("modern");
  // The property holds the metadata body served above in Base64: its 11 bytes become 16
  // characters, the last one padding.
  EXPECT_NE(std::find(argv.begin(), argv.end(), "-Dauthlibinjector.yggdrasil.prefetched=eyJtZXRhIjp7fX0="), argv.end());
  EXPECT_NE(std::find(argv.begin(), argv.end(), "ygg-secret-token"), argv.end());
  EXPECT_EQ(read(instances / "modern" / ".cache" / "tovel-launch.sh").find("ygg-secret-token"), std::string::npos);

  // A published digest the jar does not have: the agent is never used.
  fs::remove(root / "authlib-injector.jar");
  injector.on("GET", "/artifact/latest.json",
              Reply{200, core::Json{{"download_url", injector.base_url() + "/agent.jar"},
                                    {"checksums", {{"sha256", std::string(64, 'a')}}}}
                             .dump()});
  answer = spawn(args("modern", "1.20.4", y));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error()["kind"], "ChecksumMissmatch");
  EXPECT_FALSE(fs::exists(root / "authlib-injector.jar"));
}

}  // namespace
}  // namespace tovel::launch
