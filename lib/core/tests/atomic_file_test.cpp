/*
 * Exercises atomic file writes, limited reads, the sweeping of leftover temporary copies, the lock
 * between processes and the endpoint overrides. The file tests work on real files in a temporary
 * folder of their own, and look at the folder's full listing to prove that nothing was left
 * behind. Crashes and contention are produced with forked child processes, not simulated.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <thread>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/endpoints.hpp"
#include "tovel/core/file_lock.hpp"
#include "tovel/testing/gone_process.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/testing/unprivileged.hpp"

namespace tovel::core {
namespace {

namespace fs = std::filesystem;

// Directory iteration has no fixed order, so the names are sorted to compare with literal lists.
// Names with a leading dot come first.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AtomicFile, ReplacesWholeFileWithItsMode) {
  testing::TempDir dir;
  auto target = dir.path() / "accounts.json";
  ASSERT_TRUE(write_file_atomic(target, "old"));
  ASSERT_TRUE(write_file_atomic(target, "new content", 0600));
  EXPECT_EQ(*read_file(target), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the target remains: no temporary sibling is left behind.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"accounts.json"});
  // A missing parent folder is an error; the writer does not create it.
  EXPECT_FALSE(write_file_atomic(dir.path() / "missing" / "x", "y"));
  EXPECT_FALSE(read_file(dir.path() / "nothing"));

  ::chmod(target.c_str(), 0640);
  // With keep_mode the mode of the existing file wins over the one asked for: 0640 stays although
  // .mode says 0600.
  ASSERT_TRUE(write_file_atomic(target, "kept", WriteOptions{.mode = 0600, .keep_mode = true}));
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// What sits at the path, what reading and writing it answer, and what is there afterwards.
TEST(AtomicFile, HostileFormsAreRefusedWithoutHanging) {
  // One row per obstacle: plant sets it up, read and write hold the expected errors, and after
  // returns a complaint or an empty string when all is well.
  struct Case {
    std::string name;
    std::function<void(const fs::path& dir, const fs::path& file)> plant;
    std::error_code read;   // empty: reads "good"
    std::error_code write;  // empty: the write lands
    std::function<std::string(const fs::path& dir, const fs::path& file)> after;
  };
  auto eacces = std::make_error_code(std::errc::permission_denied);
  // Returns a checker for the after column. The wanted text is captured by value because the
  // checker outlives this call.
  auto content_is = [](std::string want) {
    return [want](const fs::path&, const fs::path& file) {
      auto got = read_file(file);
      return got && *got == want ? "" : "content is " + got.value_or("<unreadable>");
    };
  };
  std::vector<Case> cases = {
      {"fifo", [](auto&, auto& f) { ::mkfifo(f.c_str(), 0600); }, FileErrc::not_regular, FileErrc::not_regular,
       [](auto&, auto& f) { return std::string(fs::is_fifo(f) ? "" : "the FIFO was replaced"); }},
      {"link to a device", [](auto&, auto& f) { fs::create_symlink("/dev/zero", f); }, FileErrc::not_regular,
       FileErrc::not_regular,
       [](auto&, auto& f) { return std::string(fs::is_symlink(f) ? "" : "the link was replaced"); }},
      {"link to a good file",
       [](auto& d, auto& f) {
         fs::create_directories(d / "elsewhere");
         write_file_atomic(d / "elsewhere" / "real", "good").value();
         fs::create_symlink("elsewhere/real", f);
       },
       {},
       {},
       [](auto& d, auto& f) {
         if (!fs::is_symlink(f)) return std::string("the link was replaced");
         // Writing through a link must change the file it points to and leave no temporary copy in
         // that file's folder.
         if (names_in(d / "elsewhere") != std::vector<std::string>{"real"}) return std::string("litter beside target");
         return std::string(read_file(d / "elsewhere" / "real").value_or("") == "new" ? ""
                                                                                      : "the target did not change");
       }},
      {"read-only file",
       [](auto&, auto& f) { write_file_atomic(f, "good", 0444).value(); },
       {},
       eacces,
       content_is("good")},
      {"read-only folder",
       [](auto& d, auto& f) {
         // The file has to be there before the folder loses its write permission, since nothing
         // can be created in it afterwards.
         write_file_atomic(f, "good").value();
         ::chmod(d.c_str(), 0555);
       },
       {},
       eacces,
       content_is("good")},
      {"directory in its place", [](auto&, auto& f) { fs::create_directory(f); }, FileErrc::not_regular,
       FileErrc::not_regular,
       [](auto&, auto& f) { return std::string(fs::is_directory(f) ? "" : "the folder was replaced"); }},
      {"far too large",
       [](auto&, auto& f) { write_file_atomic(f, std::string(10 << 20, 'x')).value(); },
       FileErrc::too_large,
       {},
       content_is("new")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir tmp;
    auto dir = tmp.path() / "data";
    auto file = dir / "config.toml";
    fs::create_directories(dir);
    c.plant(dir, file);
    // Root ignores permission bits, so the read-only rows would prove nothing under it. The lambda
    // reports its first problem as text, and an empty string means that the row passed.
    auto problem = testing::run_unprivileged(
        tmp.path(),
        [&]() -> std::string {
          // The limit is 1 MiB, so the 10 MiB file of the last row is refused when read, yet it
          // can still be replaced.
          auto r = read_file(file, ReadLimits{.max_bytes = 1 << 20});
          // If an error is expected, success or a different error is the problem; if none is, an
          // error or any content but "good" is.
          if (c.read ? r.has_value() || r.error() != c.read : !r || *r != "good") {
            return "read answered " + (r ? *r : r.error().message());
          }
          auto w = write_file_atomic(file, "new");
          if (c.write ? w.has_value() || w.error() != c.write : !w) {
            return "write answered " + (w ? std::string("success") : w.error().message());
          }
          if (auto bad = c.after(dir, file); !bad.empty()) return bad;
          // Holds for refused writes as well: a failure must clean up its own temporary copy.
          for (const auto& n : names_in(dir)) {
            if (n.ends_with(".tmp")) return "a temporary copy was left: " + n;
          }
          return "";
        },
        5);
    EXPECT_EQ(problem, "");
    ::chmod(dir.c_str(), 0755);
  }
}

TEST(AtomicFile, StaleTemporaryCopiesOfGoneProcessesAreSwept) {
  testing::TempDir dir;
  auto target = dir.path() / "offline.json";
  // The process id inside a temporary name decides its fate. One id belongs to a process that has
  // ended, the other to this test's parent, which is still running.
  auto gone = std::to_string(testing::gone_pid());
  auto alive = std::to_string(::getppid());
  std::vector<std::string> planted = {
      ".offline.json." + gone + ".0.tmp",   // swept with the file
      ".offline.json." + alive + ".1.tmp",  // its writer still runs
      ".offline.json.x" + gone + ".2.tmp",  // not a name the launcher makes
      "offline.json." + gone + ".3.tmp",
      ".config.toml." + gone + ".4.tmp",  // another file's: swept at start-up only
  };
  for (const auto& n : planted) write_file_atomic(dir.path() / n, "token").value();
  // Writing the target also sweeps that target's own stale copies, so only the first planted name
  // disappears.
  ASSERT_TRUE(write_file_atomic(target, "[]"));
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{planted[4], planted[1], planted[2], "offline.json", planted[3]}));
  // The sweep of the folder is not tied to one target, so the stale copy of config.toml goes now.
  // The running writer's copy and the two names of another pattern stay.
  EXPECT_EQ(sweep_stale_temporaries(dir.path()), 1u);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{planted[1], planted[2], "offline.json", planted[3]}));
}

// The partial downloads of a killed install lie deep in the game folders.
TEST(AtomicFile, SweepUnderAFolderReachesItsSubfoldersButNoLinkOut) {
  testing::TempDir dir;
  auto gone = std::to_string(testing::gone_pid());
  auto alive = std::to_string(::getppid());
  auto objects = dir.path() / "assets" / "objects";
  auto outside = dir.path() / "outside";
  fs::create_directories(objects / "ab");
  fs::create_directories(objects / "cd");
  fs::create_directories(outside);
  // A link inside the swept tree that leads out of it. The stale copy planted behind it must
  // survive.
  fs::create_directory_symlink(outside, objects / "ef");
  const std::vector<fs::path> swept = {objects / "ab" / (".ab12." + gone + ".0.tmp"),
                                       objects / "cd" / (".cd34." + gone + ".7.tmp"),
                                       dir.path() / "assets" / (".x." + gone + ".1.tmp")};
  // Each of these misses one condition: its writer still runs, it is not a temporary name, it
  // lacks the leading dot, or it lies behind the link.
  const std::vector<fs::path> kept = {objects / "ab" / (".ab56." + alive + ".0.tmp"), objects / "ab" / "ab56",
                                      objects / "cd" / ("cd34." + gone + ".7.tmp"),
                                      outside / (".ef78." + gone + ".0.tmp")};
  for (const auto& p : swept) write_file_atomic(p, "partial").value();
  for (const auto& p : kept) write_file_atomic(p, "keep").value();

  std::stop_source stopped;
  stopped.request_stop();
  // With a stop already requested the sweep does not descend, so only the copy lying directly in
  // assets is removed. The two in the subfolders are left for the next call.
  EXPECT_EQ(sweep_stale_temporaries_under(dir.path() / "assets", stopped.get_token()), 1u);  // its own files only
  EXPECT_EQ(sweep_stale_temporaries_under(dir.path() / "assets"), 2u);
  for (const auto& p : swept) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
  // A folder that does not exist counts as nothing to sweep, not as a failure.
  EXPECT_EQ(sweep_stale_temporaries_under(dir.path() / "absent"), 0u);
}

TEST(AtomicFile, KilledWritersLeaveAWholeFileAndNothingAfterTheSweep) {
  testing::TempDir dir;
  auto target = dir.path() / "microsoft.json";
  write_file_atomic(target, std::string(1 << 20, '_'), 0600).value();
  // A fixed seed gives the same series of delays on every run, though where each kill lands still
  // varies.
  std::mt19937 rng(7);
  for (int i = 0; i < 30; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // Each child writes one letter over and over, so a file mixed from two writes would show two
      // different characters. After 26 children the letters start again at 'a'.
      std::string body(1 << 20, static_cast<char>('a' + i % 26));
      while (true) (void)write_file_atomic(target, body, 0600);
    }
    // Waits between 0.5 and about 8.5 milliseconds so that the kills hit different stages of a
    // write.
    std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 8000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  // Every child has been waited for by now, so their process ids are gone and their temporary
  // copies count as stale.
  sweep_stale_temporaries(dir.path());
  auto names = names_in(dir.path());
  ASSERT_EQ(names, std::vector<std::string>{"microsoft.json"});
  auto text = read_file(target).value();
  ASSERT_EQ(text.size(), std::size_t{1} << 20);
  // The full length together with a single repeated character shows that the file comes whole from
  // one writer.
  EXPECT_EQ(text.find_first_not_of(text[0]), std::string::npos);
}

TEST(FileLock, SerialisesChangesOfSeveralProcesses) {
  testing::TempDir dir;
  auto counter = dir.path() / "counter";
  write_file_atomic(counter, "0").value();
  constexpr int kProcesses = 4;
  constexpr int kEach = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    if (pid == 0) {
      for (int i = 0; i < kEach; ++i) {
        // Held from the read to the end of the loop body. Without it two processes could both read
        // 5 and both write 6, and one step would be lost.
        auto lock = FileLock::acquire(counter);
        // Children leave with _exit so that they do not run the test program's own exit handling a
        // second time.
        if (!lock) ::_exit(1);
        int n = std::stoi(read_file(counter).value());
        if (!write_file_atomic(counter, std::to_string(n + 1))) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Catches a child that could not lock or write, and one that was ended by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 4 processes with 40 steps each must arrive at exactly 160; a smaller number means lost
  // updates.
  EXPECT_EQ(read_file(counter).value(), std::to_string(kProcesses * kEach));
  // The lock is a separate hidden file beside the counter, and it stays after the last release.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".counter.lock", "counter"}));
}

TEST(Endpoints, OverridesByKey) {
  auto e = apply_endpoint_overrides(Endpoints{}, "libraries = \"http://127.0.0.1:1/libs\"\n");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->libraries, "http://127.0.0.1:1/libs");
  // Keys that the override text does not name keep their default.
  EXPECT_EQ(e->resources, Endpoints{}.resources);
  // A misspelt key is refused and not ignored; so are a value of the wrong type and a line without
  // a value.
  EXPECT_FALSE(apply_endpoint_overrides(Endpoints{}, "librarie = \"x\"\n"));
  EXPECT_FALSE(apply_endpoint_overrides(Endpoints{}, "libraries = 1\n"));
  EXPECT_FALSE(apply_endpoint_overrides(Endpoints{}, "libraries = \n"));
}

}  // namespace
}  // namespace tovel::core
