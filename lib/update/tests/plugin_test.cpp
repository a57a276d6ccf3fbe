// The `update` plugin's commands as the shell calls them, against a loopback
// HTTPS update service.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support.hpp"
#include "tovel/testing/fake_service.hpp"
#include "tovel/testing/log_recorder.hpp"
#include "tovel/testing/plugin_harness.hpp"
#include "tovel/testing/wait_until.hpp"
#include "tovel/update/plugin.hpp"
#include "tovel/update/update_task.hpp"

namespace tovel::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::OJson;
using testing::Reply;
using Clock = std::chrono::steady_clock;

// The parts after the channel repeat the HostProgram built in SetUp. Change both together, or the
// service has no reply for the path that is asked.
constexpr const char* kCheckPath = "/v1/stable/linux/x86_64/0.1.0-alpha.1";

// Keeps every record with the moment it was sent.
class TimedChannel : public core::Channel {
 public:
  // The id must equal the `__channel__` number in download_args.
  TimedChannel() : core::Channel(3) {}
  void send(const OJson& message) override {
    std::lock_guard lock(mutex_);
    sent_.emplace_back(Clock::now(), message);
  }
  // Hands out a copy, so a test can walk through the records while a download on another thread
  // goes on adding to them.
  std::vector<std::pair<Clock::time_point, OJson>> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::vector<OJson> records() const {
    std::vector<OJson> out;
    for (const auto& [at, m] : sent()) out.push_back(m);
    return out;
  }
  // Waits until some bytes were reported.
  void wait_for_bytes() const {
    EXPECT_TRUE(testing::wait_until([&] {
      for (const auto& m : records()) {
        // The first "downloading" record reports 0 bytes, so the phase alone does not show that
        // data has arrived.
        if (m["phase"] == "downloading" && m["downloaded"].get<std::uint64_t>() > 0) return true;
      }
      return false;
    })) << "no bytes reported";
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<Clock::time_point, OJson>> sent_;
};

core::Json download_args(const std::string& update_channel) {
  core::Json args = core::Json::object();
  args["channel"] = update_channel;
  args["onProgress"] = core::Json::parse(R"({"__channel__": 3})");
  return args;
}

// Each test gets its own service, install directory, app and plugin, and only the release key is
// shared by the suite. Tests register replies on `server`, run a command through `call` or
// `download`, and then look at the program file, the channel's records, the log and the pending
// relaunch.
class UpdatePlugin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { key = new test::ReleaseKey; }
  static void TearDownTestSuite() { delete key; }

  // The environment variable wins over the address given to make_plugin, so a value left over from
  // the shell or from an earlier test would lead the commands away from `server`.
  void SetUp() override {
    ::unsetenv("TOVEL_UPDATE_BASE_URL");
    log.clear();
    program = install.path() / "tovel-launcher";
    test::write(program, "old build");
    HostProgram host{"0.1.0-alpha.1", "linux", "x86_64", program, &test::tls_client()};
    // The public half of `key` goes in here, which is why packages signed in `offer` are accepted.
    make_updater_plugin({key->pubkey_config(), {}}, host).setup(app);
    plugin.setup(app);
  }
  void TearDown() override { ::unsetenv("TOVEL_UPDATE_BASE_URL"); }

  core::CommandOutcome call(const std::string& command, core::Json args = core::Json::object(),
                            core::ChannelPtr channel = nullptr) {
    return testing::call_command(plugin, app, command, std::move(args), std::move(channel));
  }
  // Returns when the update has ended, well or badly. A test that wants to act during the download
  // has to call it from a second thread.
  core::CommandOutcome download(const core::ChannelPtr& channel, const char* update_channel = "stable") {
    auto args = download_args(update_channel);
    return call("cmd_download_and_install_update", args, channel);
  }

  // Offers version 0.2.0 of `bytes`, sent in small pieces so the download takes a while.
  void offer(const std::string& bytes, std::chrono::milliseconds pause = 5ms, const std::string& signed_bytes = "") {
    // A non-empty `signed_bytes` is signed in place of the served bytes, which gives a genuine
    // signature for a different package.
    server.on("GET", kCheckPath,
              Reply{200, OJson{{"version", "0.2.0"},
                               {"url", server.base_url() + "/pkg"},
                               {"signature", key->sign(signed_bytes.empty() ? bytes : signed_bytes)}}
                             .dump()});
    Reply pkg{200, bytes, {}, "application/octet-stream"};
    // The size and the pause set how long a download lasts: 400 KiB is 100 pieces, so 5 ms pauses
    // make about half a second.
    pkg.trickle_bytes = 4096;
    pkg.trickle_pause = pause;
    server.on("GET", "/pkg", pkg);
  }

  std::optional<fs::path> relaunch_pending() { return app.try_state<UpdaterComponent>()->relaunch.pending(); }

  static test::ReleaseKey* key;
  testing::FakeService server{testing::throwaway_ca()};
  testing::TempDir install;
  fs::path program;
  testing::RecordingApp app;
  // Members are initialised in the order they are declared, so `server` has to stand above this
  // line for its address to exist.
  core::Plugin plugin = make_plugin(server.base_url());
  testing::LogRecorder log{"update"};
};
test::ReleaseKey* UpdatePlugin::key = nullptr;

TEST_F(UpdatePlugin, CheckAnswersNullOrTheOfferedUpdate) {
  server.on("GET", kCheckPath, Reply{204, ""});
  auto none = call("cmd_check_update", {{"channel", "stable"}});
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, nullptr);

  // The beta counts as newer than the running 0.1.0-alpha.1 because the words are compared as text
  // and "beta" follows "alpha".
  server.on("GET", "/v1/beta/linux/x86_64/0.1.0-alpha.1",
            Reply{200, R"({"version":"0.1.0-beta.1","date":"2024-05-01T12:00:00Z","url":")" + server.base_url() +
                           R"(/pkg","signature":"s","notes":"Notes"})"});
  auto info = call("cmd_check_update", {{"channel", "beta"}});
  ASSERT_TRUE(info) << info.error();
  // The answer differs from the service's reply: the date becomes Unix seconds, `url` becomes
  // `downloadUrl`, and the signature is left out. Comparing the dump also fixes the order of the
  // fields.
  EXPECT_EQ(info->dump(), R"({"version":"0.1.0-beta.1","date":1714564800,"notes":"Notes","downloadUrl":")" +
                              server.base_url() + R"(/pkg"})");
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(relaunch_pending(), std::nullopt);
}

TEST_F(UpdatePlugin, TheBaseAddressComesFromTheEnvironmentWithoutTrailingSlashes) {
  server.on("GET", "/v1/nightly/linux/x86_64/0.1.0-alpha.1", Reply{204, ""});
  // The built-in address is one where no service answers, so a successful check proves that the
  // environment's address was used.
  core::Plugin built_in_elsewhere = make_plugin("https://127.0.0.1:1");
  for (const std::string& base : {server.base_url(), server.base_url() + "/", server.base_url() + "///"}) {
    ::setenv("TOVEL_UPDATE_BASE_URL", base.c_str(), 1);
    auto r = testing::call_command(built_in_elsewhere, app, "cmd_check_update", {{"channel", "nightly"}});
    ASSERT_TRUE(r) << base << ": " << r.error();
    EXPECT_EQ(*r, nullptr);
  }
  // One request for each spelling of the address. A slash left over would give a path starting
  // with "//", for which no reply is registered.
  EXPECT_EQ(server.request_count(), 3u);

  // `record` is a piece of the error as the shell receives it, either a whole record or just its
  // kind or a word of its message.
  struct Case {
    const char* base;
    const char* record;
  } cases[] = {
      {"", R"({"kind":"UrlParse","message":"relative URL without a base"})"},
      {"http://127.0.0.1:9", "Updater"},
      {"\xff\xfe", "connect"},  // not UTF-8: the built-in address is asked instead
  };
  for (const auto& c : cases) {
    ::setenv("TOVEL_UPDATE_BASE_URL", c.base, 1);
    // Both commands must treat the address alike. They share one set of arguments, of which the
    // check needs only the channel.
    for (const char* command : {"cmd_check_update", "cmd_download_and_install_update"}) {
      auto args = download_args("stable");
      auto r = testing::call_command(built_in_elsewhere, app, command, args, std::make_shared<TimedChannel>());
      ASSERT_FALSE(r) << c.base;
      EXPECT_NE(r.error().dump().find(c.record), std::string::npos) << command << ": " << r.error().dump();
    }
  }
}

TEST_F(UpdatePlugin, DownloadWithoutANewerVersionAnswersNoUpdateAvailable) {
  server.on("GET", kCheckPath, Reply{204, ""});
  auto channel = std::make_shared<TimedChannel>();
  auto r = download(channel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().dump(), R"({"kind":"NoUpdateAvailable"})");
  // "checking" is reported before the service is asked, so it is there even when nothing follows.
  EXPECT_EQ(channel->records(), (std::vector<OJson>{OJson{{"phase", "checking"}}}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"INFO Update task finished: Err(NoUpdateAvailable)"});
}

TEST_F(UpdatePlugin, AGoodPackageIsInstalledWithThrottledProgressAndARelaunchFollows) {
  const std::string bytes(400 * 1024, 'n');
  offer(bytes);
  auto channel = std::make_shared<TimedChannel>();
  auto r = download(channel);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, nullptr);
  EXPECT_EQ(test::read(program), bytes);
  EXPECT_EQ(relaunch_pending(), program);

  auto sent = channel->sent();
  ASSERT_GE(sent.size(), 5u);
  EXPECT_EQ(sent[0].second, (OJson{{"phase", "checking"}}));
  // This record goes out before the size of the package is known, hence the null total.
  EXPECT_EQ(sent[1].second.dump(), R"({"phase":"downloading","downloaded":0,"total":null})");
  EXPECT_EQ(sent[sent.size() - 2].second, (OJson{{"phase", "downloaded"}}));
  EXPECT_EQ(sent.back().second, (OJson{{"phase", "installing"}}));
  // About 100 pieces over half a second or more: a record at most every 100 ms of it.
  std::uint64_t last = 0;
  // Skips the two opening and the two closing records: with 7 records it visits 2, 3 and 4.
  for (std::size_t i = 2; i + 2 < sent.size(); ++i) {
    const auto& m = sent[i].second;
    EXPECT_EQ(m["phase"], "downloading");
    EXPECT_EQ(m["total"], bytes.size());
    EXPECT_GT(m["downloaded"].get<std::uint64_t>(), last);
    last = m["downloaded"].get<std::uint64_t>();
    // The throttle works with 100 ms, but the channel takes its own time a little later, so 20 ms
    // are allowed for uneven scheduling.
    EXPECT_GE(sent[i].first - sent[i - 1].first, 80ms) << "record " << i;
  }
  auto elapsed = sent[sent.size() - 2].first - sent[1].first;
  // The four fixed records do not count as progress. The division rounds down, so 530 ms allow at
  // most 5 records.
  EXPECT_LE(sent.size() - 4, static_cast<std::size_t>(elapsed / 100ms)) << "records in " << elapsed / 1ms << " ms";
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"INFO Downloading update 0.2.0", "INFO Update downloaded, installing",
                                      "INFO Update task finished: Ok(())"}));
}

TEST(ProgressThrottle, OneRecordPerHundredMillisecondsFromTheStart) {
  const auto start = Clock::now();
  ProgressThrottle throttle(start);
  // The steps run on one throttle and their order matters, since a record that was due changes the
  // next answer: 200 ms is due once and not again at the same instant. One nanosecond short of 100
  // ms is still too early.
  struct Step {
    std::chrono::nanoseconds at;  // since the start
    bool due;
  } steps[] = {
      {0ms, false},   {99'999'999ns, false}, {100ms, true},  {150ms, false},
      {199ms, false}, {200ms, true},         {200ms, false}, {1s, true},
  };
  for (const auto& s : steps) EXPECT_EQ(throttle.due(start + s.at), s.due) << s.at.count() << " ns";
}

TEST_F(UpdatePlugin, ATamperedPackageLeavesTheOldBuild) {
  const std::string bytes(64 * 1024, 'n');
  // The signature covers one byte more than the service sends. The download itself succeeds, and
  // only the signature check can stop the update.
  offer(bytes, 0ms, bytes + "x");
  auto channel = std::make_shared<TimedChannel>();
  auto r = download(channel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()["kind"], "Updater");
  EXPECT_NE(r.error()["message"].get<std::string>().find("signature"), std::string::npos) << r.error();
  EXPECT_EQ(test::read(program), "old build");
  // The signature is judged after the last byte, so "downloaded" is still reported but
  // "installing" is not.
  EXPECT_EQ(channel->records().back(), (OJson{{"phase", "downloaded"}}));
  EXPECT_EQ(relaunch_pending(), std::nullopt);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].starts_with("INFO Update task finished: Err(Updater(\"The update's signature does not hold"))
      << lines[1];
}

TEST_F(UpdatePlugin, CancelStopsTheDownloadAndKeepsTheOldBuild) {
  EXPECT_EQ(*call("cmd_cancel_update"), nullptr);  // nothing runs: nothing logged
  EXPECT_TRUE(log.lines().empty());

  // 100 pieces with 20 ms pauses take about two seconds, which leaves time for the refused second
  // download and the cancel.
  offer(std::string(400 * 1024, 'n'), 20ms);
  auto channel = std::make_shared<TimedChannel>();
  core::CommandOutcome result;
  std::thread task([&] { result = download(channel); });
  // Without this wait the cancel could arrive before the task has started and would find nothing
  // to stop.
  channel->wait_for_bytes();

  // One update at a time: a second download is refused and the first goes on.
  auto second = download(std::make_shared<TimedChannel>());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error()["kind"], "Updater");

  EXPECT_EQ(*call("cmd_cancel_update"), nullptr);
  task.join();
  // The other thread writes `result`, so it may be read only after the join.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().dump(), R"({"kind":"Join","message":"task 1 was cancelled"})");
  EXPECT_EQ(test::read(program), "old build");
  EXPECT_EQ(relaunch_pending(), std::nullopt);
  // A cancelled task logs this line in place of "Update task finished".
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"INFO Downloading update 0.2.0", "INFO Update cancelled"}));
  auto sent = channel->records().size();
  // Longer than the 100 ms between progress records, so a download still running in the background
  // would show up as a new record.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(channel->records().size(), sent);
  EXPECT_NE(channel->records().back()["phase"], "downloaded");
}

}  // namespace
}  // namespace tovel::update
