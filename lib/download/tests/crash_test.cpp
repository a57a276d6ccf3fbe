// A batch whose process is killed mid-body: no destination ever holds wrong
// bytes, and the next batch removes the partial copies the killed one left.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support.hpp"
#include "tovel/core/process.hpp"
#include "tovel/download/engine.hpp"
#include "tovel/testing/fake_service.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/testing/wait_until.hpp"

namespace tovel::download {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeService;
using testing::Reply;

constexpr const char* kBatchVariable = "TOVEL_TEST_CRASH_BATCH";

struct Planned {
  std::string path;  // on the server, and below the destination folder
  std::string body;
};

std::vector<DownloadTask> tasks_for(const std::vector<Planned>& files, const std::string& base, const fs::path& dir) {
  std::vector<DownloadTask> tasks;
  for (const auto& f : files) {
    tasks.push_back(DownloadTask{base + f.path, dir / f.path.substr(1), f.body.size(),
                                 Checksum::sha1(test::sha1(f.body)), DownloadTaskType::Unknown});
  }
  return tasks;
}

std::vector<fs::path> temporaries(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    auto name = e.path().filename().string();
    if (name.starts_with(".") && name.ends_with(".tmp")) found.push_back(e.path());
  }
  return found;
}

// Run by the test below in a child process of its own, which it then kills.
TEST(DownloadCrash, DISABLED_ChildRunsTheBatch) {
  const char* list = std::getenv(kBatchVariable);
  ASSERT_NE(list, nullptr);
  std::ifstream in(list);
  std::vector<DownloadTask> tasks;
  std::string url, file, digest;
  std::uint64_t size = 0;
  while (in >> url >> file >> digest >> size) {
    tasks.push_back(DownloadTask{url, file, size, Checksum::sha1(digest), DownloadTaskType::Unknown});
  }
  DownloadState state;
  EXPECT_TRUE(download_files(std::move(tasks), DownloadOptions{}, state));
}

TEST(DownloadCrash, KilledMidBodyLeavesNoWrongFileAndTheNextBatchSweeps) {
  testing::TempDir dir;
  FakeService server;
  std::vector<Planned> files;
  // Eight files: enough for the batch to prove them by reading them back. The
  // slow ones first, so that they start side by side.
  for (unsigned i = 0; i < 3; ++i) files.push_back({"/large/" + std::to_string(i), test::content(1 << 20, 10 + i)});
  for (unsigned i = 0; i < 5; ++i) files.push_back({"/small/" + std::to_string(i), test::content(3000, i)});
  for (const auto& f : files) {
    Reply r{.body = f.body, .content_type = "application/octet-stream"};
    if (f.path.starts_with("/large/")) {
      r.trickle_bytes = 16 * 1024;
      r.trickle_pause = 20ms;
    }
    server.on("GET", f.path, r);
  }
  auto out = dir.path() / "out";
  auto tasks = tasks_for(files, server.base_url(), out);
  auto list = dir.path() / "batch.txt";
  {
    std::ofstream o(list);
    for (const auto& t : tasks) {
      o << t.url << ' ' << t.file.string() << ' ' << t.checksum.hex << ' ' << *t.size_bytes << '\n';
    }
  }

  core::ProcessSpec plan;
  plan.program = fs::read_symlink("/proc/self/exe");
  plan.args = {"--gtest_also_run_disabled_tests", "--gtest_filter=DownloadCrash.DISABLED_ChildRunsTheBatch"};
  plan.set_environment = {{kBatchVariable, list.string()}};
  plan.stdout_mode = core::ChildStream::discard;
  plan.stderr_mode = core::ChildStream::discard;
  auto child = core::Process::spawn(plan);
  ASSERT_TRUE(child) << child.error().message();

  // Kill it once every large file is partly written.
  testing::wait_until([&] {
    std::size_t partial = 0;
    if (fs::exists(out / "large")) {
      for (const auto& t : temporaries(out / "large")) partial += fs::file_size(t) > 0;
    }
    return partial == 3;
  });
  child->kill();
  child->wait();
  ASSERT_EQ(temporaries(out / "large").size(), 3u) << "the kill did not land mid-body";

  for (std::size_t i = 0; i < files.size(); ++i) {
    if (fs::exists(tasks[i].file)) {
      EXPECT_EQ(test::read(tasks[i].file), files[i].body) << files[i].path;
    }
  }
  EXPECT_FALSE(fs::exists(tasks[0].file));

  // The next batch, served at full speed, completes the set and leaves no partial copy behind.
  for (const auto& f : files)
    server.on("GET", f.path, Reply{.body = f.body, .content_type = "application/octet-stream"});
  DownloadState state;
  ASSERT_TRUE(download_files(tasks, DownloadOptions{}, state));
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(test::read(tasks[i].file), files[i].body) << files[i].path;
  EXPECT_TRUE(temporaries(out).empty());
}

}  // namespace
}  // namespace tovel::download
