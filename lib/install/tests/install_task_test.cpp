// The install plugin against the fake vendor serving the real 1.20.4
// metadata: the steps and their records, the marker, the one-task slot,
// cancellation, failures, and the Java and mod-loader hand-overs.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "support.hpp"
#include "tovel/core/log.hpp"
#include "tovel/install/plugin.hpp"
#include "tovel/testing/gone_process.hpp"
#include "tovel/testing/log_recorder.hpp"
#include "tovel/testing/plugin_harness.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/testing/wait_until.hpp"

namespace tovel::install {
namespace {

namespace fs = std::filesystem;
using core::Json;
using core::OJson;
using namespace std::chrono_literals;

// What the fake Java and loader callbacks were asked for. They write under the mutex because an
// install may call them from another thread; the tests read the lists after the spawn has
// returned.
struct JavaCalls {
  std::mutex mutex;
  std::vector<std::string> installs;  // game versions
  std::vector<JavaQuery> queries;
  std::vector<LoaderRequest> loaders;
  std::vector<OJson> events_at_loader;  // the current record when a loader installer starts
  void clear() {
    std::lock_guard lock(mutex);
    installs.clear();
    queries.clear();
    loaders.clear();
    events_at_loader.clear();
  }
};

// Drives the plugin through its commands, with a local vendor in place of the real hosts and
// callbacks that record instead of installing Java or a loader.
class InstallTaskTest : public ::testing::Test {
 protected:
  std::unique_ptr<testing::FakeVendor> vendor = test::vendor_1_20_4();
  testing::TempDir dir;
  fs::path instances = dir.path() / "instances";
  std::shared_ptr<JavaCalls> calls = std::make_shared<JavaCalls>();
  testing::LogRecorder logs{"install"};
  std::chrono::milliseconds java_time{0};
  // The plugin gets a callback and not a finished environment. Tests set `java_time` or replace
  // `vendor` after this point and count on the next spawn seeing the change.
  core::Plugin plugin = make_plugin([this] { return environment(); });
  testing::RecordingApp app;
  config::Config config;
  instance::Instance instance;

  void SetUp() override {
    logs.clear();  // records held back before the output existed
    plugin.setup(app);
    instance.id = "inst";
    instance.config.name = "My world";
    instance.config.runtime.minecraft = "1.20.4";
    // The marker and options.txt are expected in this folder, so it has to exist before an install
    // starts.
    fs::create_directories(instances / "inst");
  }
  InstallEnvironment environment() {
    InstallEnvironment env;
    env.data_root = dir.path();
    env.instances = instances;
    env.hosts = test::hosts_of(*vendor);
    // Local copies, so that the callbacks below hold the shared record and the delay themselves
    // and do not reach through `this`.
    auto calls = this->calls;
    auto java_time = this->java_time;
    env.java.install_runtime = [calls, java_time](const JavaRuntimeRequest& r) -> std::expected<void, InstallError> {
      // Sleeps before taking the lock, so a slow Java step does not block the other callbacks.
      std::this_thread::sleep_for(java_time);
      std::lock_guard lock(calls->mutex);
      calls->installs.push_back(r.game_version);
      return {};
    };
    env.java.resolve = [calls](const JavaQuery& q) -> std::expected<fs::path, InstallError> {
      std::lock_guard lock(calls->mutex);
      calls->queries.push_back(q);
      return fs::path("/opt/java17/bin/java");
    };
    env.loaders = [calls](const LoaderRequest& r) -> std::expected<void, InstallError> {
      std::lock_guard lock(calls->mutex);
      calls->loaders.push_back(r);
      // Taken during the call, because the current record moves on as soon as the install
      // continues.
      calls->events_at_loader.push_back(r.current->to_json());
      return {};
    };
    env.system_language = [] { return std::string("de_de"); };
    return env;
  }

  core::CommandOutcome spawn(const std::shared_ptr<testing::RecordingChannel>& channel) {
    // The records are written as ordered JSON and parsed again, because the command arguments use
    // the other JSON type. The channel travels twice: as an id in the arguments and as the object
    // that receives the messages.
    Json args = {{"config", Json::parse(OJson(config).dump())},
                 {"instance", Json::parse(OJson(instance).dump())},
                 {"channel", {{"__channel__", channel->id()}}}};
    return testing::call_command(plugin, app, "cmd_spawn_install_task", args, channel);
  }
  core::CommandOutcome spawn() { return spawn(std::make_shared<testing::RecordingChannel>()); }
  core::CommandOutcome cancel() { return testing::call_command(plugin, app, "cmd_cancel_install_task"); }

  // An unexpected success fails the test and gives an empty value, so the caller's comparison
  // fails as well instead of reading an error that is not there.
  OJson error_of(const core::CommandOutcome& outcome) {
    EXPECT_FALSE(outcome);
    return outcome ? OJson() : outcome.error();
  }
  fs::path marker() { return instances / "inst" / ".install.lock"; }
};

// The jobs in the order the page saw them, repeats folded.
std::vector<std::string> jobs_seen(const std::vector<OJson>& messages) {
  std::vector<std::string> jobs;
  for (const auto& m : messages) {
    auto job = m["job"].get<std::string>();
    // Folds neighbours only: Prepare, Prepare, InstallGame, Prepare gives Prepare, InstallGame,
    // Prepare, so a step back would show up.
    if (jobs.empty() || jobs.back() != job) jobs.push_back(job);
  }
  return jobs;
}

TEST_F(InstallTaskTest, InstallsTheVanillaGameAndMarksTheInstance) {
  // The delays stretch the steps so that each job has time to appear in the channel; the job list
  // below expects all three.
  vendor->set_latency(40ms);
  java_time = 250ms;
  auto channel = std::make_shared<testing::RecordingChannel>();
  auto outcome = spawn(channel);
  ASSERT_TRUE(outcome) << outcome.error().dump();
  EXPECT_TRUE(outcome->is_null());

  // The asset index read to list the objects is the one stored: it crossed the network once.
  const auto requests = vendor->service().requests();
  EXPECT_EQ(std::ranges::count_if(requests, [](const auto& r) { return r.path.ends_with("/12.json"); }), 1);

  auto messages = channel->messages();
  EXPECT_EQ(jobs_seen(messages), (std::vector<std::string>{"Prepare", "InstallGame", "InstallJava"}));
  // Files fetched only count up. The check of files already in place (the asset index, stored as it was read)
  // counts on its own, and the fetching starts again from 0.
  std::uint64_t last = 0;
  for (const auto& m : messages) {
    if (m["job"] != "InstallGame" || m["progress"]["phase"] != "DownloadFiles") continue;
    auto done = m["progress"]["completedTasks"].get<std::uint64_t>();
    // Equal counts are allowed, since the same state may be reported more than once.
    EXPECT_GE(done, last);
    last = done;
  }
  EXPECT_EQ(core::read_file(marker()).value_or(""), "ok");
  EXPECT_EQ(core::read_file(instances / "inst" / "options.txt").value_or(""), "lang:de_de\n");
  EXPECT_EQ(core::read_file(dir.path() / "versions" / "1.20.4" / "log4j2.xml").value_or(""), kLoggingConfig);
  for (const auto& file : vendor->files()) {
    if (file.path.starts_with("/assets/")) {
      // Cuts off "/assets/", which is 8 characters: "/assets/ab/ab12" becomes "ab/ab12", the
      // layout used below the objects folder.
      EXPECT_TRUE(fs::exists(dir.path() / "assets" / "objects" / file.path.substr(8))) << file.path;
    }
  }
  EXPECT_TRUE(fs::exists(dir.path() / "versions" / "1.20.4" / "1.20.4.jar"));
  EXPECT_TRUE(fs::exists(dir.path() / "assets" / "indexes" / "12.json"));
  EXPECT_EQ(calls->installs, std::vector<std::string>{"1.20.4"});
  // Java was installed but not looked up: without a mod loader nothing has to run on it during the
  // install.
  EXPECT_TRUE(calls->queries.empty());
  EXPECT_TRUE(calls->loaders.empty());

  // Compares the full list, so an additional or reordered line fails too. The order matters in
  // itself: the marker is saved last, after the files, Java and the language are done.
  EXPECT_EQ(logs.lines(), (std::vector<std::string>{
                              "INFO Start installing the game for instance My world",
                              "INFO ------------- Instance runtime config -------------",
                              "INFO -> Minecraft: 1.20.4",
                              "INFO -> Mod loader: none",
                              "INFO -> Mod loader version: none",
                              "INFO Generating download task...",
                              "INFO Downloading files",
                              "INFO Installing Java",
                              "INFO Set the game language to de_de",
                              "DEBUG Saving lock file",
                          }));

  // Again with everything in place: only the three documents are fetched, and the
  // player's options.txt stays.
  ASSERT_TRUE(core::write_file_atomic(instances / "inst" / "options.txt", "lang:fr_fr\n"));
  vendor->set_latency(0ms);
  vendor->service().clear_requests();
  ASSERT_TRUE(spawn());
  // These are the manifest, the version's JSON and the asset index. They are read on every
  // install, while files already in place cause no request.
  EXPECT_EQ(vendor->service().request_count(), 3u);
  EXPECT_EQ(core::read_file(instances / "inst" / "options.txt").value_or(""), "lang:fr_fr\n");

  // A stored asset index of the same id and size but other content gives way to the one read.
  auto index_file = dir.path() / "assets" / "indexes" / "12.json";
  auto served = core::read_file(index_file).value_or("");
  // Blanks of the same length, so a comparison of sizes alone would not notice the difference.
  ASSERT_TRUE(core::write_file_atomic(index_file, std::string(served.size(), ' ')));
  vendor->service().clear_requests();
  ASSERT_TRUE(spawn());
  EXPECT_EQ(vendor->service().request_count(), 3u);
  EXPECT_EQ(core::read_file(index_file).value_or(""), served);
}

TEST_F(InstallTaskTest, OneInstallAtATimeAndCancel) {
  // Slow enough to keep the first install running while the second spawn and the cancel are sent.
  vendor->set_latency(400ms);
  auto channel = std::make_shared<testing::RecordingChannel>();
  auto running = std::async(std::launch::async, [&] { return spawn(channel); });
  // The first message proves that the install has started and holds the slot; without this wait
  // the second spawn could get there first.
  EXPECT_TRUE(testing::wait_until([&] { return !channel->messages().empty(); }));

  EXPECT_EQ(error_of(spawn()), (OJson{{"kind", "AlreadyInstalling"}}));
  EXPECT_TRUE(cancel()->is_null());
  // Waits for the cancelled install to end, so the marker and the log are looked at afterwards.
  auto answer = error_of(running.get());
  EXPECT_EQ(answer["kind"], "Aborted");
  // Only the two ends of the message are fixed; which task was hit depends on timing.
  EXPECT_TRUE(answer["message"].get<std::string>().ends_with(" was cancelled")) << answer;
  EXPECT_TRUE(answer["message"].get<std::string>().starts_with("task ")) << answer;
  EXPECT_FALSE(fs::exists(marker()));
  auto lines = logs.lines();
  EXPECT_NE(std::ranges::find(lines, "WARN Cancelling installation!"), lines.end());
  EXPECT_NE(std::ranges::find(lines, "WARN Installation cancelled"), lines.end());

  // The reporter stopped with the task, and the slot is free at once.
  auto sent = channel->messages().size();
  // Gives a reporter that was still running time to send something, which the unchanged count
  // would reveal.
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(channel->messages().size(), sent);
  logs.clear();
  // A cancel with nothing running succeeds and logs nothing.
  EXPECT_TRUE(cancel()->is_null());
  EXPECT_TRUE(logs.lines().empty());
  vendor->set_latency(0ms);
  ASSERT_TRUE(spawn());
  EXPECT_EQ(core::read_file(marker()).value_or(""), "ok");
}

// A kill during an install leaves partial downloads deep in the game folders;
// the next install removes those of processes that are gone, and nothing else.
TEST_F(InstallTaskTest, AnInstallSweepsThePartialDownloadsOfAKilledRun) {
  const auto gone = std::to_string(testing::gone_pid());
  // The parent of the test is a process that is running but is not this one, so the file is kept
  // because its writer is alive and not because it belongs to the test itself.
  const auto alive = std::to_string(::getppid());
  std::vector<fs::path> stale;
  for (int i = 0; i < 42; ++i) {
    // Gives 42 names in 42 different folders, from "10abcdef0123" in objects/10 to "51abcdef0123"
    // in objects/51.
    auto hash = std::to_string(10 + i) + "abcdef0123";
    stale.push_back(dir.path() / "assets" / "objects" / hash.substr(0, 2) /
                    ("." + hash + "." + gone + "." + std::to_string(i) + ".tmp"));
  }
  // Three more, one each in the libraries, versions and runtime folders, which makes the 45 that
  // the log line at the end reports.
  stale.push_back(dir.path() / "libraries" / "org" / "x" / (".x-1.jar." + gone + ".0.tmp"));
  stale.push_back(dir.path() / "versions" / "1.20.4" / (".1.20.4.jar." + gone + ".1.tmp"));
  stale.push_back(dir.path() / "runtime" / "java-runtime-gamma" / "bin" / (".java." + gone + ".2.tmp"));
  const std::vector<fs::path> kept = {
      dir.path() / "assets" / "objects" / "10" / (".10aa." + alive + ".0.tmp"),  // its writer still runs
      dir.path() / "assets" / "objects" / "10" / "10aa.tmp",                     // not a temporary name
      instances / "inst" / (".options.txt." + gone + ".0.tmp"),                  // not a game folder
  };
  for (const auto& p : stale) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(core::write_file_atomic(p, "partial")) << p;
  }
  for (const auto& p : kept) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(core::write_file_atomic(p, "keep")) << p;
  }

  // The sweep comes before the first request, so even a failing install cleans up.
  instance.config.runtime.minecraft = "0.0-unlisted";
  // Compares the whole error, which consists of its kind and nothing else.
  EXPECT_EQ(error_of(spawn()), (OJson{{"kind", "VersionMetadataNotfound"}}));
  for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
  auto lines = logs.lines();
  EXPECT_NE(std::ranges::find(lines, "INFO Removed 45 partial downloads left by an earlier run"), lines.end());
}

// Each row breaks one thing, and the install has to answer with the matching kind and leave the
// marker unwritten.
TEST_F(InstallTaskTest, FailuresLeaveNoMarker) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string kind;
  };
  auto client = std::ranges::find_if(vendor->files(), [](const auto& f) { return f.path.ends_with("/client.jar"); });
  ASSERT_NE(client, vendor->files().end());
  // Copied, because the loop replaces `vendor` and `client` would then refer to files that are
  // gone.
  const auto client_path = client->path;
  const Case cases[] = {
      {"broken manifest",
       [&] {
         // The JSON breaks off in the middle, so the request succeeds and the parsing fails, which
         // `fetch_version_manifest` reports as a network error.
         vendor->service().on("GET", "/mc/game/version_manifest_v2.json", testing::Reply{200, "{\"latest\": "});
       },
       "Network"},
      {"unlisted version", [&] { instance.config.runtime.minecraft = "0.0-unlisted"; }, "VersionMetadataNotfound"},
      // The error page is not the listed file.
      {"version file not served", [&] { instance.config.runtime.minecraft = "1.12.2"; }, "ChecksumMissmatch"},
      {"wrong digest",
       [&] {
         // Served with status 200, so nothing but the digest gives the wrong content away.
         vendor->service().on("GET", client_path, testing::Reply{200, "other bytes"});
       },
       "ChecksumMissmatch"},
      {"bad instance id", [&] { instance.id = "../inst"; }, "InvalidInstanceConfig"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh vendor drops the replies set by the row before. `arrange` has to run after the
    // resets, since it changes the very values they restore.
    vendor = test::vendor_1_20_4();
    instance.config.runtime.minecraft = "1.20.4";
    instance.id = "inst";
    c.arrange();
    auto error = error_of(spawn());
    EXPECT_EQ(error["kind"], c.kind) << error;
    EXPECT_FALSE(fs::exists(marker()));
    if (c.kind == "ChecksumMissmatch") {
      EXPECT_FALSE(error["message"].get<std::string>().empty());
    }
    if (c.kind == "VersionMetadataNotfound") {
      EXPECT_EQ(error.size(), 1u);
    }
  }
  // The unlisted version was refused before any folder was created for it.
  EXPECT_FALSE(fs::exists(dir.path() / "versions" / "0.0-unlisted"));
}

// Counts how often each callback is used for a combination of Java settings and mod loader.
TEST_F(InstallTaskTest, JavaAndModLoaderSteps) {
  struct Case {
    std::string name;
    std::optional<instance::ModLoaderType> loader;
    std::optional<std::string> loader_version;
    std::optional<std::string> java_path;
    bool prefer_mojang_java;
    std::optional<std::string> error;
    std::size_t installs, queries, loaders;
  };
  using T = instance::ModLoaderType;
  // A Java path of the player's own, or no wish for the vendor's Java, skips the Java step. Fabric
  // is handed over without a Java lookup, while Forge needs one. The row without a loader version
  // still counts one Java install, because the missing version is noticed after that step.
  const Case cases[] = {
      {"own java", std::nullopt, std::nullopt, "/usr/bin/java", true, std::nullopt, 0, 0, 0},
      {"no vendor java", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, 0, 0, 0},
      {"fabric needs no java", T::Fabric, "0.15.11", std::nullopt, true, std::nullopt, 1, 0, 1},
      {"forge runs on java", T::Forge, "49.0.3", std::nullopt, true, std::nullopt, 1, 1, 1},
      {"loader without version", T::Quilt, std::nullopt, std::nullopt, true, "InstanceBroken", 1, 0, 0},
  };
  // The player's download settings reach the loader's own downloads.
  config.download.max_connections = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counts are per row, so what the last row recorded has to go, and so does the marker of a
    // successful install.
    calls->clear();
    fs::remove(marker());
    instance.config.runtime.mod_loader_type = c.loader;
    instance.config.runtime.mod_loader_version = c.loader_version;
    instance.config.launch_config.java_path = c.java_path;
    config.prefer_mojang_java = c.prefer_mojang_java;
    auto outcome = spawn();
    if (c.error) {
      EXPECT_EQ(error_of(outcome)["kind"], *c.error);
      EXPECT_FALSE(fs::exists(marker()));
      // The failure comes after the game files were fetched, and those stay in place.
      EXPECT_TRUE(fs::exists(dir.path() / "versions" / "1.20.4" / "1.20.4.jar"));
    } else {
      EXPECT_TRUE(outcome) << outcome.error();
    }
    EXPECT_EQ(calls->installs.size(), c.installs);
    EXPECT_EQ(calls->queries.size(), c.queries);
    // Stops the test on a wrong count, because the checks below read the first element.
    ASSERT_EQ(calls->loaders.size(), c.loaders);
    for (const auto& event : calls->events_at_loader) {
      // The progress record already names the loader step when the callback is entered, so the
      // page does not go on showing the step before.
      EXPECT_EQ(event, (OJson{{"job", "InstallModLoader"}, {"progress", {{"phase", "prepare"}}}}));
    }
    // Holds for the Forge row alone, which also calls a loader, so `loaders[0]` exists here too.
    // The component and major version are those named by the 1.20.4 metadata.
    if (c.queries) {
      EXPECT_EQ(calls->queries[0].component, "java-runtime-gamma");
      EXPECT_EQ(calls->queries[0].major_version, 17u);
      EXPECT_EQ(calls->loaders[0].java, fs::path("/opt/java17/bin/java"));
    }
    if (c.loaders) {
      EXPECT_EQ(calls->loaders[0].game_version, "1.20.4");
      // Each row that expects a loader call also sets a version, so the optional holds a value
      // here.
      EXPECT_EQ(calls->loaders[0].loader_version, *c.loader_version);
      EXPECT_EQ(calls->loaders[0].download, config.download);
    }
  }

  // Without the language setting options.txt is neither read nor written.
  fs::remove(instances / "inst" / "options.txt");
  config.accessibility.change_game_language = false;
  // The last row left a loader without a version in the instance, and with it this spawn would
  // fail as InstanceBroken.
  instance.config.runtime.mod_loader_type.reset();
  ASSERT_TRUE(spawn());
  EXPECT_FALSE(fs::exists(instances / "inst" / "options.txt"));
}

}  // namespace
}  // namespace tovel::install
