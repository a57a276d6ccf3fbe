// Proven files put in place in rounds, over a disk whose syncs the test counts
// and fails: one file system sync for the files that waited together, each
// file's own sync where that sync failed or would wait for others' data, and
// never a file in place before its data was synced.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "group_commit.hpp"
#include "support.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/testing/wait_until.hpp"

namespace tovel::download {
namespace {

namespace fs = std::filesystem;
using detail::GroupCommit;
using detail::ProvenFile;

// A disk whose syncs wait at a gate until the test opens it, so that files
// handed over meanwhile wait together for the next round.
class FakeDisk {
 public:
  struct Call {
    char kind;  // 'S': syncfs, 'F': fdatasync
    int fd;
    bool ahead;  // a file the sync covers was already in place
  };

  detail::DiskSync table() {
    return {[this](int fd) { return sync('S', fd); }, [this](int fd) { return sync('F', fd); },
            [this] { return unwritten; }};
  }

  struct File {
    fs::path target;
    dev_t device;
    bool alone;  // synced alone before the round under test
  };

  // Set before any file is handed over.
  int syncfs_error = 0;
  std::set<int> failing_fds;
  std::uint64_t unwritten = 0;
  // By fd: a sync checks that none of the files it covers is in place yet.
  std::map<int, File> files;

  void open_gate() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    gate_.notify_all();
  }
  std::size_t held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  int sync(char kind, int fd) {
    std::unique_lock lock(mutex_);
    ++held_;
    gate_.wait(lock, [this] { return open_; });
    const File& synced = files.at(fd);
    bool ahead = fs::exists(synced.target);
    for (const auto& [_, f] : files) {
      if (kind == 'S' && f.device == synced.device && !f.alone) ahead = ahead || fs::exists(f.target);
    }
    calls_.push_back({kind, fd, ahead});
    if (kind == 'S') return syncfs_error;
    return failing_fds.contains(fd) ? EIO : 0;
  }

  std::mutex mutex_;
  std::condition_variable gate_;
  bool open_ = false;
  std::size_t held_ = 0;
  std::vector<Call> calls_;
};

struct Outcome {
  bool reported = false;
  std::optional<std::error_code> error;
};

TEST(GroupCommit, RoundsSyncTheFileSystemOnceOrEachFileWhereThatIsNotSound) {
  struct Case {
    const char* name;
    std::vector<dev_t> devices;  // of the files after the first of each device, which is synced alone
    int syncfs_error = 0;
    std::set<std::size_t> failing;  // files whose own sync fails
    std::uint64_t others_unwritten = 0;
    std::vector<std::size_t> syncfs_on;  // files whose fd a syncfs is called on, in device order
    bool each_synced = false;            // every file gets its own fdatasync
  };
  constexpr auto kAllowed = GroupCommit::kOthersAllowed;
  // Files are created in the order 0, 1, 2, ... but handed over from the last to the first,
  // so the file a round was created first with is not the one it got first.
  const Case cases[] = {
      {"waiting files share one sync", {1, 1, 1, 1}, 0, {}, 0, {0}},
      {"a failed file system sync leaves each file its own", {1, 1, 1, 1}, EIO, {2}, 0, {0}, true},
      {"others' unwritten data within what is allowed", {1, 1, 1}, 0, {}, kAllowed, {0}},
      {"more unwritten data of others than allowed", {1, 1, 1}, 0, {1}, kAllowed + 1, {}, true},
      {"one round for each file system", {1, 2, 1, 2, 2}, 0, {}, 0, {0, 1}},
  };
  constexpr std::size_t kSize = 5000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    FakeDisk disk;
    disk.syncfs_error = c.syncfs_error;
    std::mutex mutex;
    std::map<std::string, Outcome> outcomes;
    std::vector<int> fds;
    std::vector<fs::path> targets;
    {
      GroupCommit commits(8, disk.table());
      // Ends before the commits do, which run every file handed over: a failed wait below must not hang them.
      struct OpenAtEnd {
        FakeDisk& disk;
        ~OpenAtEnd() { disk.open_gate(); }
      } open_at_end{disk};
      auto prove = [&](const std::string& name, dev_t device, bool alone) {
        const auto temp = dir.path() / ("." + name + ".tmp");
        test::write(temp, test::content(kSize, static_cast<unsigned>(device)));
        const int fd = ::open(temp.c_str(), O_RDWR | O_CLOEXEC);
        disk.files[fd] = {dir.path() / name, device, alone};
        commits.wrote(kSize);
        return ProvenFile{fd,
                          device,
                          commits.opened(),
                          kSize,
                          temp,
                          dir.path() / name,
                          [&, name](std::optional<std::error_code> error) {
                            std::lock_guard lock(mutex);
                            outcomes[name] = {true, error};
                          }};
      };
      std::set<dev_t> devices(c.devices.begin(), c.devices.end());
      std::vector<ProvenFile> alone, waiting;
      for (dev_t d : devices) alone.push_back(prove("alone-" + std::to_string(d), d, true));
      for (std::size_t i = 0; i < c.devices.size(); ++i) {
        waiting.push_back(prove(std::to_string(i), c.devices[i], false));
        fds.push_back(waiting.back().fd);
        targets.push_back(waiting.back().target);
        if (c.failing.contains(i)) disk.failing_fds.insert(fds.back());
      }
      disk.unwritten = c.devices.size() * kSize + c.others_unwritten;

      // The first file of each device starts a round of its own and holds it at the gate.
      for (auto& f : alone) commits.commit(std::move(f));
      ASSERT_TRUE(testing::wait_until([&] { return disk.held() == devices.size(); }));
      for (auto f = waiting.rbegin(); f != waiting.rend(); ++f) commits.commit(std::move(*f));
      disk.open_gate();
      commits.wait_idle();
    }

    const auto calls = disk.calls();
    std::vector<int> syncfs_fds, fdatasync_fds;
    for (const auto& call : calls) {
      EXPECT_FALSE(call.ahead) << call.kind << " on " << call.fd << ": a file was in place before its sync";
      (call.kind == 'S' ? syncfs_fds : fdatasync_fds).push_back(call.fd);
    }
    std::vector<int> expected_syncfs;
    for (std::size_t i : c.syncfs_on) expected_syncfs.push_back(fds[i]);
    std::sort(syncfs_fds.begin(), syncfs_fds.end());
    EXPECT_EQ(syncfs_fds, expected_syncfs);
    // Beside the files synced alone, every file of the round or none.
    std::sort(fdatasync_fds.begin(), fdatasync_fds.end());
    std::vector<int> expected_own = c.each_synced ? fds : std::vector<int>{};
    for (const auto& [fd, f] : disk.files) {
      if (f.alone) expected_own.push_back(fd);
    }
    std::sort(expected_own.begin(), expected_own.end());
    EXPECT_EQ(fdatasync_fds, expected_own);

    for (std::size_t i = 0; i < targets.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& outcome = outcomes[std::to_string(i)];
      EXPECT_TRUE(outcome.reported);
      const bool failed = c.failing.contains(i);
      EXPECT_EQ(outcome.error.has_value(), failed);
      EXPECT_EQ(fs::exists(targets[i]), !failed);
      if (!failed) {
        EXPECT_EQ(test::read(targets[i]), test::content(kSize, static_cast<unsigned>(c.devices[i])));
      }
    }
    // A failed file's copy is removed with the rest.
    std::size_t temporaries = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) temporaries += e.path().extension() == ".tmp";
    EXPECT_EQ(temporaries, 0u);
  }
}

}  // namespace
}  // namespace tovel::download
