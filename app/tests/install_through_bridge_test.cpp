// Installing the game the way the interface does it, through the browser
// bridge of a real launcher process, against the fake vendor serving the real
// 1.20.4 metadata.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/json.hpp"
#include "tovel/http/client.hpp"
#include "tovel/testing/fake_vendor.hpp"
#include "tovel/testing/gone_process.hpp"
#include "tovel/testing/launcher_process.hpp"
#include "tovel/testing/wait_until.hpp"

namespace tovel {
namespace {

namespace fs = std::filesystem;
using core::Json;
using namespace std::chrono_literals;

// Runs whole installs in a launcher process that downloads from a local vendor, and checks the
// answers, the progress messages and the files left behind. An install call answers only when the
// install has ended, so progress is gathered meanwhile by a reader on its own thread, which keeps
// the messages of one channel number. The tests steer an install through the vendor: added latency
// keeps it running long enough to be disturbed, and replaced replies make it fail. The instance's
// `.install.lock` shows the outcome on disk, since it may exist only after a success. The last
// test needs no vendor; it plants files before the launcher starts and watches them go.
std::string data_file(const std::string& name) {
  return core::read_file(fs::path(TOVEL_SOURCE_DIR) / "lib/install/tests/data" / name).value();
}

// Called while the fixture's `launcher` is being initialised, so the file exists before the
// process starts. It uses EXPECT because the fatal assertions can't be used in a function that
// returns a value.
fs::path endpoints_file(const testing::TempDataRoot& root, const testing::FakeVendor& vendor) {
  auto path = root.dir() / "endpoints.toml";
  EXPECT_TRUE(core::write_file_atomic(path, vendor.endpoints_toml()));
  return path;
}

// The messages of one channel on the bridge's event stream.
class ChannelReader {
 public:
  // The URL is put together on the calling thread and kept by the lambda, so the reading thread
  // never touches the launcher object.
  ChannelReader(const testing::LauncherProcess& launcher, int channel)
      : thread_([this, url = launcher.base_url() + "/events?token=" + launcher.token(), channel] {
          std::string buffer;
          // The stream ends when the reader is stopped; how it ended tells the test nothing.
          (void)http::client().stream({.url = url, .stop = stop_.get_token()}, [&](std::string_view piece) {
            // A piece may end in the middle of a frame. Whatever follows the last blank line stays
            // in `buffer` until the rest arrives.
            buffer.append(piece);
            // The erase sits in the loop's step so that it also runs after `continue`; otherwise a
            // skipped frame would be found again forever.
            for (std::size_t end; (end = buffer.find("\n\n")) != std::string::npos; buffer.erase(0, end + 2)) {
              if (!buffer.starts_with("data: ")) continue;
              // Six is the length of `data: `. For `data: {}` the blank line is found at 8, so two
              // characters are taken from position 6.
              auto frame = Json::parse(buffer.substr(6, end - 6));
              std::lock_guard lock(mutex_);
              // A frame without a channel counts as -1, which is none of the numbers the tests
              // use.
              if (frame.value("channel", -1) == channel) messages_.push_back(frame["message"]);
            }
            return true;
          });
        }) {}
  // The stop request must come before the join, because the thread leaves only when its stream
  // ends.
  ~ChannelReader() {
    stop_.request_stop();
    thread_.join();
  }
  // Hands out a copy made under the lock, so a caller can walk it while the thread goes on adding.
  std::vector<Json> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // Waits until `done` holds for the messages so far (the stream may lag behind the answers).
  std::vector<Json> wait_for(const std::function<bool(const std::vector<Json>&)>& done) {
    // Running out of time is not reported here. The caller gets what has arrived, and its own
    // expectations show what is missing.
    testing::wait_until([&] { return done(messages()); }, 3s);
    return messages();
  }

 private:
  // The thread is declared last because it starts in the constructor and uses the three members
  // above at once.
  std::stop_source stop_;
  std::mutex mutex_;
  std::vector<Json> messages_;
  std::thread thread_;
};

// Folds neighbouring messages of one job into one entry: Prepare, Prepare, InstallGame gives two.
// A job that came back later would be listed again, so jobs that run into each other show up.
std::vector<std::string> jobs_of(const std::vector<Json>& messages) {
  std::vector<std::string> jobs;
  for (const auto& m : messages) {
    auto job = m["job"].get<std::string>();
    if (jobs.empty() || jobs.back() != job) jobs.push_back(job);
  }
  return jobs;
}

class InstallThroughBridge : public ::testing::Test {
 protected:
  // The vendor and the data root come before the launcher, whose initialiser reads both.
  testing::FakeVendor vendor{data_file("version_manifest_v2.json"), {{"1.20.4", data_file("1.20.4.json")}}};
  testing::TempDataRoot root;
  testing::LauncherProcess launcher{
      TOVEL_LAUNCHER_BIN, root, {{"TOVEL_ENDPOINTS", endpoints_file(root, vendor).string()}}};
  fs::path instances = root.data_root() / "instances";

  void SetUp() override {
    auto created = call("instance", "cmd_create_instance",
                        {{"config", {{"name", "Bridge world"}, {"runtime", {{"minecraft", "1.20.4"}}}}}, {"id", "w"}});
    ASSERT_EQ(created["ok"], "w");
  }
  // Parsing is told not to throw, so a body that isn't JSON fails the check with its text shown
  // instead of ending the test with an exception.
  Json call(const std::string& plugin, const std::string& command, const Json& args) {
    auto answer = launcher.invoke("plugin:" + plugin + "|" + command, args.dump());
    auto j = Json::parse(answer.body, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << answer.body;
    return j;
  }
  // Takes the instance as the launcher has it and changes the version only in the copy it sends,
  // so a test can ask for a version that `w` wasn't created with.
  Json install(int channel, const std::string& version = "1.20.4") {
    auto instance = call("instance", "cmd_get_instance_by_id", {{"id", "w"}})["ok"];
    instance["config"]["runtime"]["minecraft"] = version;
    Json config = {{"language", "ja_jp"}};
    return call("install", "cmd_spawn_install_task",
                {{"config", config}, {"instance", instance}, {"channel", {{"__channel__", channel}}}});
  }
};

TEST_F(InstallThroughBridge, InstallsWithProgressMarkerAndLanguage) {
  // The reader starts before the install so that it can catch the first messages.
  ChannelReader reader(launcher, 11);
  vendor.set_latency(60ms);
  auto answer = install(11);
  EXPECT_EQ(answer, (Json{{"ok", nullptr}}));

  auto messages = reader.wait_for([](const auto& m) { return !m.empty() && m.back()["job"] == "InstallJava"; });
  EXPECT_EQ(jobs_of(messages), (std::vector<std::string>{"Prepare", "InstallGame", "InstallJava"}));
  // Files fetched only count up; the check of files already in place before it counts on its own.
  std::uint64_t done = 0;
  for (const auto& m : messages) {
    if (m["job"] != "InstallGame" || m["progress"]["phase"] != "DownloadFiles") continue;
    EXPECT_GE(m["progress"]["completedTasks"].get<std::uint64_t>(), done);
    done = m["progress"]["completedTasks"];
  }
  // Also proves that the loop above had download messages to check.
  EXPECT_GT(done, 0u);
  EXPECT_EQ(core::read_file(instances / "w" / ".install.lock").value_or(""), "ok");
  // The exact text matters: for `ja_jp` the launcher writes the Unicode font setting as well as
  // the language.
  EXPECT_EQ(core::read_file(instances / "w" / "options.txt").value_or(""), "lang:ja_jp\nforceUnicodeFont:true\n");
  EXPECT_TRUE(fs::is_regular_file(root.data_root() / "versions" / "1.20.4" / "1.20.4.jar"));
  // The vendor's Java runtime the version asks for, laid out with its execute bit.
  bool runtime_java = false;
  for (const auto& e : fs::recursive_directory_iterator(root.data_root() / "runtime")) {
    // The runtime's name is two levels above the file, as in `java-runtime-gamma/bin/java`.
    if (e.path().filename() == "java" && e.path().parent_path().parent_path().filename() == "java-runtime-gamma") {
      runtime_java = (fs::status(e.path()).permissions() & fs::perms::owner_exec) != fs::perms::none;
    }
  }
  EXPECT_TRUE(runtime_java);
  EXPECT_EQ(call("instance", "cmd_get_instance_by_id", {{"id", "w"}})["ok"]["installed"], true);
}

TEST_F(InstallThroughBridge, SecondSpawnAndCancel) {
  ChannelReader reader(launcher, 12);
  // Slow replies keep the first install going while the second request and the cancel are sent.
  vendor.set_latency(500ms);
  // The call blocks until the install ends, so it needs a thread of its own.
  auto running = std::async(std::launch::async, [&] { return install(12); });
  // A first message shows that install 12 is under way; without this wait, 13 might get in first.
  reader.wait_for([](const auto& m) { return !m.empty(); });

  // Another channel makes no difference, as both requests are for the same instance.
  EXPECT_EQ(install(13), (Json{{"err", {{"kind", "AlreadyInstalling"}}}}));
  EXPECT_EQ(call("install", "cmd_cancel_install_task", Json::object()), (Json{{"ok", nullptr}}));
  auto answer = running.get();
  // The cancel itself answers with success; the aborted install reports through the call that
  // started it.
  EXPECT_EQ(answer["err"]["kind"], "Aborted") << answer;
  EXPECT_TRUE(answer["err"]["message"].get<std::string>().ends_with("was cancelled")) << answer;
  EXPECT_FALSE(fs::exists(instances / "w" / ".install.lock"));
}

TEST_F(InstallThroughBridge, FailuresByKind) {
  EXPECT_EQ(install(14, "0.0-unlisted"), (Json{{"err", {{"kind", "VersionMetadataNotfound"}}}}));

  // The wrong bytes come with status 200, so only the check of the content can catch them.
  auto client = std::ranges::find_if(vendor.files(), [](const auto& f) { return f.path.ends_with("/client.jar"); });
  vendor.service().on("GET", client->path, testing::Reply{200, "not the client"});
  EXPECT_EQ(install(15)["err"]["kind"], "ChecksumMissmatch");

  // This is valid JSON of the wrong shape, and it counts as a network failure. It comes last
  // because an install that can't read the version list wouldn't get as far as the client file.
  vendor.service().on("GET", "/mc/game/version_manifest_v2.json", testing::Reply{200, "{\"latest\": 1}"});
  EXPECT_EQ(install(16)["err"]["kind"], "Network");
  EXPECT_FALSE(fs::exists(instances / "w" / ".install.lock"));
}

// A kill during an install leaves partial downloads deep in the game folders;
// the next start removes them beside its own work, without waiting for them.
TEST(StartThroughBridge, PartialDownloadsOfAKilledRunAreSweptAtStart) {
  testing::TempDataRoot root;
  // The file names carry the id of a process that no longer runs, which marks them as leftovers.
  const auto gone = std::to_string(testing::gone_pid());
  const auto objects = root.data_root() / "assets" / "objects";
  std::vector<fs::path> stale;
  for (int i = 0; i < 42; ++i) {
    // For `i` = 0 this gives `10/.10cafe0123.<pid>.0.tmp`, and for 41 the folder is `51`, so each
    // file lies in a folder of its own.
    auto hash = std::to_string(10 + i) + "cafe0123";
    stale.push_back(objects / hash.substr(0, 2) / ("." + hash + "." + gone + "." + std::to_string(i) + ".tmp"));
  }
  // Shares a folder with the first stale file but has a finished object's plain name, so a sweep
  // that emptied whole folders would be noticed.
  const fs::path finished = objects / "10" / "10cafe0123";
  for (const auto& p : stale) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(core::write_file_atomic(p, "partial")) << p;
  }
  ASSERT_TRUE(core::write_file_atomic(finished, "object"));

  testing::LauncherProcess launcher(TOVEL_LAUNCHER_BIN, root);
  auto all_gone = [&] { return std::ranges::none_of(stale, [](const fs::path& p) { return fs::exists(p); }); };
  EXPECT_TRUE(testing::wait_until(all_gone));
  // Looked at only after the wait, when the sweep has already been through this folder.
  EXPECT_TRUE(fs::exists(finished));
}

}  // namespace
}  // namespace tovel
