// A launch driven the way the interface drives it, through the browser bridge
// of a real launcher process: an offline account, the machine's JDK running a
// stand-in game, the game files served by a loopback fake.

#include <gtest/gtest.h>
#include <signal.h>
#include <zip.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/json.hpp"
#include "tovel/core/process.hpp"
#include "tovel/hash/digest.hpp"
#include "tovel/http/client.hpp"
#include "tovel/testing/fake_service.hpp"
#include "tovel/testing/launcher_process.hpp"
#include "tovel/testing/wait_until.hpp"

namespace tovel {
namespace {

namespace fs = std::filesystem;
using core::Json;
using testing::Reply;

// Runs one launch twice against the same data root and compares what reached the game with what
// the launcher was told. The helpers make the served archives and their digests, the test
// describes them in a version manifest, and commands then go to the launcher while EventStream
// gathers stage messages on a thread of its own. The fixtures have to be in place before the first
// launch command, and messages and recorded requests are cleared before each round so that a round
// is judged on its own traffic. The first round downloads; the second must manage with the files
// and markers the first one left.
std::string read(const fs::path& p) { return core::read_file(p).value_or(""); }

// The digest comes back as hex text because it is used both as a checksum in the manifest and as
// the asset's address, whose folder is the first two characters of the same text.
std::string sha1(std::string_view bytes) {
  hash::Hasher h(hash::Checksum::Algorithm::Sha1);
  h.update(bytes);
  return h.finish_hex();
}

// Builds the archive as a real file at the scratch path, reads it back and removes it, so a call
// leaves nothing but the returned bytes. Entry names go in exactly as given, even ones that point
// outside the folder they would be unpacked to.
std::string zip_bytes(const fs::path& scratch, const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  zip_t* z = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  // libzip does not copy these buffers and reads them only in zip_close, so the data must stay put
  // until then. Each string has its own allocation because a short one holds its bytes inside the
  // object, and a growing vector would move them.
  std::vector<std::unique_ptr<std::string>> keep;
  for (const auto& [name, data] : entries) {
    keep.push_back(std::make_unique<std::string>(data));
    zip_file_add(z, name.c_str(), zip_source_buffer(z, keep.back()->data(), keep.back()->size(), 0), 0);
  }
  // The archive is written here, so the file can be read only afterwards.
  zip_close(z);
  auto bytes = read(scratch);
  fs::remove(scratch);
  return bytes;
}

// Follows the bridge's event stream and keeps the channel messages.
class EventStream {
 public:
  EventStream(const std::string& url) {
    thread_ = std::jthread([this, url](std::stop_token st) {
      http::Request request;
      request.url = url;
      request.stop = st;
      // A chunk may end in the middle of a line, so the unfinished rest waits here for the next
      // one. One chunk may also carry several lines, which is why the search repeats until no
      // newline is left.
      std::string pending;
      // The stream ends when the test stops it; how it ended tells the test nothing.
      (void)http::client().stream(request, [&](std::string_view data) {
        pending += data;
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
          auto line = pending.substr(0, nl);
          pending.erase(0, nl + 1);
          if (!line.starts_with("data:")) continue;
          // With exceptions turned off, text that is not JSON gives a discarded value, which fails
          // the object test and is skipped. A blank after the colon is harmless, being whitespace
          // to the parser.
          auto j = Json::parse(line.substr(5), nullptr, false);
          if (j.is_object() && j.contains("channel")) {
            // Messages are added on the stream's thread while the test reads or clears them on its
            // own.
            std::lock_guard lock(mutex_);
            messages_.push_back(j["message"]);
          }
        }
        return !st.stop_requested();
      });
    });
  }
  // This only asks the thread to stop; the join happens when the jthread member is destroyed right
  // after.
  ~EventStream() { thread_.request_stop(); }
  // Folds neighbouring messages of the same job into one entry: Prepare, Prepare, CompleteFiles
  // gives two stages. A job that returns after another one is listed again, so the result shows
  // order as well as presence.
  std::vector<std::string> stages() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> seen;
    for (const auto& m : messages_) {
      auto job = m.value("job", "");
      if (seen.empty() || seen.back() != job) seen.push_back(job);
    }
    return seen;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<Json> messages_;
  // Must stay the last member: it is destroyed first, and so joined while the mutex and the
  // messages it uses still exist.
  std::jthread thread_;
};

TEST(LaunchThroughBridge, OfflineLaunchOfAStandInGame) {
  testing::TempDataRoot root_dir;
  auto home = root_dir.dir() / "home dir";  // a blank in every path the game receives
  auto data = home / ".tovel";
  auto scratch = root_dir.dir() / "scratch";
  fs::create_directories(scratch);

  auto javac = core::find_in_path("javac", std::getenv("PATH") ? std::getenv("PATH") : "");
  ASSERT_TRUE(javac);
  // Resolving links first leads to the JDK's own folder, where java sits beside javac; the folder
  // found in PATH may hold nothing but links.
  auto java = fs::canonical(*javac).parent_path() / "java";
  core::ProcessSpec compile;
  compile.program = *javac;
  // Compiling for release 8 lets any later Java run the class as well. Game.class lands in the
  // scratch folder, from where it is packed into the client jar below.
  compile.args = {"--release", "8", "-d", scratch.string(),
                  std::string(TOVEL_SOURCE_DIR) + "/lib/launch/tests/data/Game.java"};
  auto built = core::run_process(compile, std::chrono::seconds(120));
  ASSERT_TRUE(built && built->status && built->status->success());

  testing::FakeService fake;
  auto serve = [&](const std::string& path, const std::string& body) {
    fake.on("GET", path, Reply{200, body, {}, "application/octet-stream"});
  };
  auto lib = zip_bytes(scratch / "l.zip", {{"lib.txt", "library"}});
  // Two of the three entries have names that lead out of the natives folder, one by climbing and
  // one by an absolute path. Only libgame.so belongs inside.
  auto natives =
      zip_bytes(scratch / "n.zip", {{"libgame.so", "native"}, {"../escape.so", "x"}, {"/abs-escape.so", "x"}});
  std::string object = "asset object";
  auto object_hash = sha1(object);
  auto index =
      Json{{"objects", {{"minecraft/lang/en_us.json", {{"hash", object_hash}, {"size", object.size()}}}}}}.dump();
  serve("/libraries/org/tovel/lib/1/lib-1.jar", lib);
  serve("/libraries/org/tovel/native/1/native-1-natives-linux.jar", natives);
  serve("/index.json", index);
  serve("/resources/" + object_hash.substr(0, 2) + "/" + object_hash, object);
  // Digest and size are both taken from the body being served, so the manifest cannot disagree
  // with the download.
  auto artifact = [&](const std::string& path, const std::string& body) {
    return Json{
        {"path", path}, {"url", fake.base_url() + "/libraries/" + path}, {"sha1", sha1(body)}, {"size", body.size()}};
  };
  // The native library has only a classifier and no artifact, which is why it is missing from the
  // expected class path. The manifest names no download for the client jar, so that file is put in
  // place by hand below.
  Json version{
      {"id", "1.20.4"},
      {"type", "release"},
      {"mainClass", "Game"},
      {"assets", "12"},
      {"minimumLauncherVersion", 21},
      {"assetIndex",
       {{"id", "12"},
        {"sha1", sha1(index)},
        {"size", index.size()},
        {"totalSize", object.size()},
        {"url", fake.base_url() + "/index.json"}}},
      {"javaVersion", {{"component", "java-runtime-delta"}, {"majorVersion", 17}}},
      {"arguments",
       {{"game",
         {"--username", "${auth_player_name}", "--gameDir", "${game_directory}", "--accessToken",
          "${auth_access_token}"}},
        {"jvm", {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}}}},
      {"libraries",
       {{{"name", "org.tovel:lib:1"}, {"downloads", {{"artifact", artifact("org/tovel/lib/1/lib-1.jar", lib)}}}},
        {{"name", "org.tovel:native:1"},
         {"natives", {{"linux", "natives-linux"}}},
         {"downloads",
          {{"classifiers",
            {{"natives-linux", artifact("org/tovel/native/1/native-1-natives-linux.jar", natives)}}}}}}}}};
  auto vdir = data / "versions" / "1.20.4";
  fs::create_directories(vdir);
  ASSERT_TRUE(core::write_file_atomic(vdir / "1.20.4.json", version.dump()));
  ASSERT_TRUE(core::write_file_atomic(vdir / "1.20.4.jar",
                                      zip_bytes(scratch / "c.zip", {{"Game.class", read(scratch / "Game.class")}})));

  auto endpoints = root_dir.dir() / "endpoints.toml";
  ASSERT_TRUE(core::write_file_atomic(endpoints, "resources = \"" + fake.base_url() + "/resources\"\nlibraries = \"" +
                                                     fake.base_url() + "/libraries\"\n"));
  // The two planted secrets share the ending -secret and all the launcher's variables start with
  // TOVEL_, so two searches of the game's environment are enough to find a leak.
  testing::LauncherProcess launcher(TOVEL_LAUNCHER_BIN, root_dir,
                                    {{"HOME", home.string()},
                                     {"TOVEL_ENDPOINTS", endpoints.string()},
                                     {"TOVEL_BRIDGE_TOKEN", "bridge-secret"},
                                     {"TOVEL_CURSEFORGE_API_KEY", "curseforge-secret"}});
  // Opened before the first command so that early stages are not missed. Being declared after the
  // launcher, it is also stopped before the launcher object goes away when an assertion leaves the
  // test early.
  EventStream events(launcher.base_url() + "/events?token=" + launcher.token());

  // An answer that is not a JSON object is reported with its raw text, which the parsed value
  // could no longer show.
  auto call = [&](const std::string& cmd, const Json& args) {
    auto a = launcher.invoke(cmd, args.dump());
    auto j = Json::parse(a.body, nullptr, false);
    EXPECT_TRUE(j.is_object()) << a.body;
    return j;
  };
  Json config{{"name", "Bridge"},
              {"runtime", {{"minecraft", "1.20.4"}}},
              {"launch_config", {{"enable_instance_specific_settings", true}, {"java_path", java.string()}}}};
  auto created = call("plugin:instance|cmd_create_instance", {{"config", config}, {"id", "bridge"}});
  ASSERT_EQ(created["ok"], "bridge") << created.dump();
  auto instance = call("plugin:instance|cmd_get_instance_by_id", {{"id", "bridge"}})["ok"];
  // The memory and collector settings come back as -Xmx128M and -XX:+UseSerialGC in the expected
  // arguments. The account's uuid is given without dashes here and expected with them in the
  // statistics.
  Json settings{{"current_account",
                 {{"type", "Offline"},
                  {"data", {{"name", "Steve"}, {"uuid", "0123456789abcdef0123456789abcdef"}, {"skin", nullptr}}}}},
                {"prefer_mojang_java", false},
                {"launch", {{"auto_memory", false}, {"max_memory", 128}, {"gc", "Serial"}}}};
  Json spawn{{"config", settings}, {"instance", instance}, {"channel", Json::object({{"__channel__", 5u}})}};
  auto inst_dir = data / "instances" / "bridge";
  // The game stays up, so what every local user sees of it can be read.
  ASSERT_TRUE(core::write_file_atomic(inst_dir / "scenario.txt", "linger"));

  std::vector<int> pids;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    events.clear();
    fake.clear_requests();
    auto answer = call("plugin:launch|cmd_spawn_launch_task", spawn);
    ASSERT_TRUE(answer.contains("ok") && answer["ok"].is_number()) << answer.dump();
    pids.push_back(answer["ok"].get<int>());

    std::vector<std::string> argv;
    std::istringstream report(read(inst_dir / "report.txt"));
    for (std::string l; std::getline(report, l);) argv.push_back(l);
    ASSERT_FALSE(argv.empty());
    // The first line of the report is the game's own process id. In the second round this also
    // shows that the report is new, since one left from the first round would carry the earlier
    // id.
    EXPECT_EQ(argv[0], std::to_string(pids.back()));
    auto nat = data / "versions" / "1.20.4" / "tovel-natives";
    // The comparison covers order as well as content. The first entry is copied from the report
    // because it was checked just above, and the window size is expected although the manifest
    // never asks for it.
    std::vector<std::string> expected{
        argv[0],
        "-Dminecraft.client.jar=" + (vdir / "1.20.4.jar").string(),
        "-Xmx128M",
        "-XX:+UseSerialGC",
        "-Dlog4j.configurationFile=" + (vdir / "log4j2.xml").string(),
        "-Djava.library.path=" + nat.string(),
        "cp=" + (data / "libraries/org/tovel/lib/1/lib-1.jar").string() + ":" + (vdir / "1.20.4.jar").string(),
        "--username",
        "Steve",
        "--gameDir",
        inst_dir.string(),
        "--accessToken",
        "802367",
        "--width",
        "854",
        "--height",
        "480"};
    EXPECT_EQ(argv, expected);
    // The launcher's settings and secrets stay with the launcher.
    auto environment = read(inst_dir / "environment.txt");
    ASSERT_FALSE(environment.empty());
    EXPECT_EQ(environment.find("TOVEL_"), std::string::npos) << environment;
    EXPECT_EQ(environment.find("-secret"), std::string::npos) << environment;
    // On Linux other users can normally read a process's command line here. The game did receive
    // the access token as an argument, as the report shows, yet it must not appear in this text.
    auto cmdline = read(fs::path("/proc") / std::to_string(pids.back()) / "cmdline");
    ASSERT_FALSE(cmdline.empty());
    EXPECT_EQ(cmdline.find("802367"), std::string::npos) << cmdline;
    EXPECT_EQ(read(nat / "libgame.so"), "native");
    // Taken from the natives folder, ../escape.so would land in versions/1.20.4, so that is where
    // its absence is checked.
    EXPECT_FALSE(fs::exists(nat.parent_path() / "escape.so"));

    // The first start also reports the two stages read from the game's own output, which come after the rest.
    const std::size_t reported = round == 0 ? 6 : 4;
    // Messages arrive on the stream's thread and may trail behind the command's answer, so the
    // count is awaited before the list is compared.
    testing::wait_until([&] { return events.stages().size() >= reported; });
    auto stages = events.stages();
    if (round == 0) {
      // Later stages may already have come in, and only the first six are compared. The minimum
      // keeps a shorter list short, where a plain resize would pad it with empty names.
      stages.resize(std::min<std::size_t>(stages.size(), 6));
      EXPECT_EQ(stages, (std::vector<std::string>{"Prepare", "CompleteFiles", "GenerateScriptlet", "WaitForLaunch",
                                                  "LogSettingUser", "LogLwjglVersion"}));
      EXPECT_GT(fake.request_count(), 0u);
      EXPECT_TRUE(fs::exists(inst_dir / ".tovel-assets-ok"));
      EXPECT_TRUE(fs::exists(inst_dir / ".tovel-libraries-ok"));
      EXPECT_EQ(read(data / "assets" / "objects" / object_hash.substr(0, 2) / object_hash), object);
    } else {
      EXPECT_EQ(fake.request_count(), 0u);  // the markers are fresh
    }
  }
  // One record per round, so the second launch must add to the first and not replace it.
  auto stats = Json::parse(read(data / "statistics.json"));
  ASSERT_EQ(stats.size(), 2u);
  EXPECT_EQ(stats[0]["instance_id"], "bridge");
  EXPECT_EQ(stats[0]["profile"]["Offline"], "01234567-89ab-cdef-0123-456789abcdef");

  // The script's header time is the instance's last launch.
  auto script = read(inst_dir / ".cache" / "tovel-launch.sh");
  auto at = script.find("created this file at ");
  ASSERT_NE(at, std::string::npos);
  // The searched phrase is 21 characters long, so the number starts right behind it; the
  // conversion stops at the first character that is not a digit.
  auto header_ms = std::stoull(script.substr(at + 21));
  // The instance is asked for again because the copy used for launching was taken before either
  // round had run.
  auto listed = call("plugin:instance|cmd_get_instance_by_id", {{"id", "bridge"}})["ok"];
  EXPECT_EQ(listed["last_played"].get<std::uint64_t>(), header_ms);
  EXPECT_EQ(script.find("802367"), std::string::npos);

  // The lingering games are killed first, then the launcher is ended; a status of zero means it
  // exited by itself with code zero.
  for (int pid : pids) ::kill(pid, SIGKILL);
  EXPECT_EQ(launcher.terminate(), 0);
}

}  // namespace
}  // namespace tovel
