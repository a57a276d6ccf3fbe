// Download jobs and the `download` plugin's commands as the shell calls them.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support.hpp"
#include "tovel/core/path_scope.hpp"
#include "tovel/download/jobs.hpp"
#include "tovel/download/plugin.hpp"
#include "tovel/folder/data_location.hpp"
#include "tovel/testing/fake_service.hpp"
#include "tovel/testing/hostile_paths.hpp"
#include "tovel/testing/plugin_harness.hpp"
#include "tovel/testing/wait_until.hpp"

namespace tovel::download {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::OJson;
using testing::FakeService;
using testing::Reply;

// Drives download jobs against a local fake server, first by calling run_download_job directly
// (the Jobs fixture), then through the plugin's commands with JSON arguments (the DownloadPlugin
// fixture). Tests that cancel run the job on a second thread and use the progress messages on its
// channel as the sign that a body is under way. Jobs tests write under a temporary folder of their
// own, while plugin tests write under the process's data root, which this environment is
// registered for before any test runs. Both fixtures clear the shared log recorder first, because
// it outlives each test.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::ProcessDataRoot);

// Lets a test block until the job on another thread has really started receiving, which is the
// earliest moment at which cancelling hits a running transfer.
class RecordingChannel : public testing::RecordingChannel {
 public:
  // Waits until a message shows some bytes received.
  void wait_for_bytes() const {
    // The emptiness test must come first, as back() on an empty list is undefined. A timeout is
    // recorded with EXPECT, so the caller still goes on to join its threads.
    EXPECT_TRUE(testing::wait_until([&] {
      auto all = messages();
      return !all.empty() && all.back()["completedBytes"].get<std::uint64_t>() > 0;
    }));
  }
};

// Slows a body down so that a test can act in the middle of it. At 4096 bytes per 20 ms pause, 40
// KiB is 10 pieces or about 0.2 s, and 400 KiB is 100 pieces or about 2 s.
Reply trickle(std::string body) {
  Reply r;
  r.body = std::move(body);
  r.content_type = "application/octet-stream";
  r.trickle_bytes = 4096;
  r.trickle_pause = 20ms;
  return r;
}

constexpr const char* kId = "8667ba71-b85a-4004-af54-457a9734eed7";

// Members are destroyed in reverse order, so the temporary folder goes last, after the jobs and
// the server.
class Jobs : public ::testing::Test {
 protected:
  void SetUp() override { test::download_log().clear(); }

  // Registers the slow reply and builds the matching task. The path must start with a slash:
  // substr(1) drops it for the file, since joining an absolute path would replace the root. Size
  // and SHA-1 come from the same body, so an undisturbed download passes its checks.
  DownloadTask task(const std::string& path, const std::string& body) {
    server.on("GET", path, trickle(body));
    return DownloadTask{server.base_url() + path, root.path() / path.substr(1), body.size(),
                        Checksum::sha1(test::sha1(body)), DownloadTaskType::Unknown};
  }

  testing::TempDir root;
  FakeService server;
  DownloadJobs jobs;
};

TEST_F(Jobs, CancellingAJobInTheMiddleOfItsBody) {
  auto t = task("/libraries/big.jar", test::content(400 * 1024, 1));
  auto channel = std::make_shared<RecordingChannel>();
  // Written by the job's thread and read only after join(), so it needs no lock.
  std::expected<void, DownloadError> result;
  std::thread job([&] { result = run_download_job(jobs, t, kId, channel, root.path(), 10ms); });
  // Without this wait the cancel could come before the job has registered its id, and would then
  // find nothing to cancel.
  channel->wait_for_bytes();
  cancel_download_job(jobs, kId);
  job.join();

  ASSERT_FALSE(result);
  EXPECT_EQ(to_error_record(result.error())["kind"], "Aborted");
  // The whole log since SetUp is compared, so an additional line fails the test as much as a
  // missing one.
  EXPECT_EQ(test::download_log().lines(),
            (std::vector<std::string>{"WARN Cancelling installation!", "WARN Installation cancelled"}));
  // Neither the target file nor a .tmp sibling may remain, and the id must be free again.
  EXPECT_FALSE(fs::exists(t.file));
  EXPECT_TRUE(test::leftovers(root.path()).empty());
  EXPECT_FALSE(jobs.registry.contains(kId));
  // The reporter has stopped with the job.
  auto sent = channel->messages().size();
  // 50 ms is five times the 10 ms passed to the job, long enough for a reporter still running to
  // show itself.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(channel->messages().size(), sent);
}

// Two jobs overlap under one id: the first body takes about 0.2 s, the second about 4 s, so the
// second is still running when the first ends and tidies up.
TEST_F(Jobs, ARepeatedIdCannotOrphanTheLaterJob) {
  auto short_job = task("/libraries/short.jar", test::content(40 * 1024, 2));
  auto long_job = task("/libraries/long.jar", test::content(800 * 1024, 3));
  auto first_channel = std::make_shared<RecordingChannel>();
  auto second_channel = std::make_shared<RecordingChannel>();
  std::expected<void, DownloadError> first, second;
  std::thread a([&] { first = run_download_job(jobs, short_job, kId, first_channel, root.path(), 10ms); });
  first_channel->wait_for_bytes();
  std::thread b([&] { second = run_download_job(jobs, long_job, kId, second_channel, root.path(), 10ms); });
  second_channel->wait_for_bytes();
  a.join();  // the first job ends on its own...
  EXPECT_TRUE(first);
  EXPECT_TRUE(jobs.registry.contains(kId));  // ...and leaves the second job's entry alone
  // The cancel must reach the second job. Had the first removed the entry by id alone, this would
  // do nothing and the long body would run to its end.
  cancel_download_job(jobs, kId);
  b.join();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, DownloadError::Kind::Aborted);
  EXPECT_EQ(test::read(short_job.file).size(), 40u * 1024);
}

TEST_F(Jobs, WritesOnlyWhereThePathReallyLeadsInsideTheDataRoot) {
  testing::HostileTree tree;
  server.on("GET", "/x.jar", Reply{.body = "jar"});
  // No size, checksum or channel is given, so the path alone decides the outcome.
  auto run = [&](const fs::path& file) {
    DownloadTask t{server.base_url() + "/x.jar", file, std::nullopt, Checksum::none(), DownloadTaskType::Unknown};
    return run_download_job(jobs, t, kId, nullptr, tree.root());
  };
  for (const auto& row : tree.writes()) {
    // Resets the count for each row, so that the zero expected below speaks of this path only.
    server.clear_requests();
    auto result = run(row.path);
    if (row.reach == testing::Reach::Inside) {
      ASSERT_TRUE(result) << row.path;
      // Reads at the resolved location, which shows where the bytes really landed when the path
      // runs through links.
      EXPECT_EQ(test::read(*core::real_path(row.path, core::MissingTail::Allowed)), "jar") << row.path;
    } else {
      ASSERT_FALSE(result) << row.path;
      EXPECT_EQ(result.error().kind, DownloadError::Kind::Io) << row.path;
      // The path is judged before the network is used: a refused one costs no request.
      EXPECT_EQ(server.request_count(), 0u) << row.path;
      // A path no file can have says why, rather than that it leads out.
      const std::string_view says = row.reach == testing::Reach::Invalid   ? "NUL character"
                                    : row.reach == testing::Reach::TooLong ? "longer than the system takes"
                                                                           : "outside the data folder";
      EXPECT_NE(result.error().message.find(says), std::string::npos) << row.path << ": " << result.error().message;
    }
  }
  // The root itself and a folder name are no files below it.
  for (const auto& file : {tree.root(), tree.root() / "libraries" / ""}) EXPECT_FALSE(run(file)) << file;
  EXPECT_FALSE(tree.outside_touched());

  // The answer is a resolved path: instances/a/../b.jar becomes instances/b.jar under the
  // canonical root, which may differ in spelling from the root passed in.
  auto inside = destination_inside(tree.root() / "instances" / "a" / ".." / "b.jar", tree.root());
  ASSERT_TRUE(inside);
  EXPECT_EQ(*inside, fs::canonical(tree.root()) / "instances" / "b.jar");
}

class DownloadPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    test::download_log().clear();
    plugin.setup(app);
  }

  core::CommandOutcome call(const std::string& command, core::Json args) {
    return testing::call_command(plugin, app, command, std::move(args), channel);
  }

  // Builds a valid argument object with the least demanding task: null size and no checksum. Tests
  // then overwrite the one field they are about.
  static core::Json spawn_args(const std::string& url, const fs::path& file, const std::string& id) {
    core::Json task = core::Json::object();
    task["url"] = url;
    task["file"] = file.string();
    task["size_bytes"] = nullptr;
    task["checksum"] = "None";
    task["task_type"] = "Unknown";
    core::Json args = core::Json::object();
    args["downloadTask"] = task;
    args["taskId"] = id;
    args["channel"] = core::Json::object();
    args["channel"]["__channel__"] = 7u;
    return args;
  }

  testing::RecordingApp app;
  core::Plugin plugin = make_plugin();
  std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
  FakeService server;
};

TEST_F(DownloadPlugin, FetchesIntoTheDataRootAndReports) {
  EXPECT_EQ(plugin.name, "download");
  server.on("GET", "/tovel-varnel/lib.so", Reply{.body = "library bytes"});
  auto file = folder::data_location().root / "tovel-varnel" / "lib.so";
  // The id is kId in upper case without hyphens, a form the command must accept too.
  core::Json args = spawn_args(server.base_url() + "/tovel-varnel/lib.so", file, "8667BA71B85A4004AF54457A9734EED7");
  args["downloadTask"]["task_type"] = "TovelVarnel";
  auto answer = call("cmd_spawn_download_task", args);
  ASSERT_TRUE(answer) << answer.error().dump();
  EXPECT_EQ(*answer, OJson(nullptr));
  EXPECT_EQ(test::read(file), "library bytes");
  ASSERT_FALSE(channel->messages().empty());
  EXPECT_TRUE(channel->messages().front().contains("completedTasks"));
}

TEST_F(DownloadPlugin, RefusesBadArgumentsBeforeAnyJob) {
  core::Json args = spawn_args(server.base_url() + "/x", folder::data_location().root / "x", "not-a-uuid");
  auto answer = call("cmd_spawn_download_task", args);
  ASSERT_FALSE(answer);
  // A malformed argument is answered with a plain string, whereas a failure of the job itself, as
  // below, is an object with a kind.
  ASSERT_TRUE(answer.error().is_string());
  EXPECT_NE(answer.error().get<std::string>().find("expected a formatted UUID string"), std::string::npos)
      << answer.error().dump();
  EXPECT_EQ(server.request_count(), 0u);

  // With a valid id in place, only the destination is left to be refused.
  args["taskId"] = kId;
  args["downloadTask"]["file"] = "/tmp/outside";
  answer = call("cmd_spawn_download_task", args);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error()["kind"], "Io");
  EXPECT_EQ(server.request_count(), 0u);

  // A missing component does not stop the judging: the link after it still leads out.
  testing::TempDir elsewhere;
  const auto& root = folder::data_location().root;
  // The root may not exist yet if this test runs first or alone, and the link needs a parent.
  fs::create_directories(root);
  fs::create_directory_symlink(elsewhere.path(), root / "linkout");
  args["downloadTask"]["file"] = (root / "nonexist" / ".." / "linkout" / "pwn").string();
  answer = call("cmd_spawn_download_task", args);
  // Removed before the assertions, because ASSERT leaves the test early and the link would stay in
  // the root shared with other tests.
  fs::remove(root / "linkout");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error()["kind"], "Io");
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  // A refused path must not leave folders behind either.
  EXPECT_FALSE(fs::exists(root / "nonexist"));
  EXPECT_EQ(server.request_count(), 0u);
}

// Cancelling an id with no job is a success, and the lines logged when a running job is cancelled
// must not appear.
TEST_F(DownloadPlugin, CancellingAnIdleIdAnswersNullSilently) {
  core::Json args = core::Json::object();
  args["taskId"] = kId;
  auto answer = call("cmd_cancel_download_task", args);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, OJson(nullptr));
  EXPECT_TRUE(test::download_log().lines().empty());
}

}  // namespace
}  // namespace tovel::download
