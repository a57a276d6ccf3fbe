/*
 * Starts real programs and checks what they receive, what comes back and how they end. A
 * ProcessSpec describes the child; run_process starts it, waits with a time limit and returns
 * output and status together, while Process::spawn gives a handle for tests that wait, kill or
 * read output step by step. Most children are short /bin/sh scripts, so a test needs few files of
 * its own. Tests that change the environment or the current folder alter the state of the whole
 * test process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "tovel/core/process.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/testing/wait_until.hpp"

namespace tovel::core {
namespace {

using namespace std::chrono_literals;

// The script travels as one argument after -c, so only the child's shell interprets its quotes and
// variables.
ProcessSpec shell(std::string script) { return ProcessSpec{.program = "/bin/sh", .args = {"-c", std::move(script)}}; }

std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body, unsigned mode = 0755) {
  // The temporary stream is closed at the end of this statement, so the script is complete and no
  // longer open for writing when it is run.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), mode);
  return path;
}

// Processes of a group that are not zombies.
int live_members(int group) {
  int n = 0;
  for (auto& entry : std::filesystem::directory_iterator("/proc")) {
    auto name = entry.path().filename().string();
    // Only folders named entirely in digits stand for processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The program name stands in parentheses and may itself contain spaces or a ")", so the fields
    // are counted from the last one. For "12 (a) b) S 1 12" the scan starts at " S 1 12" and finds
    // state S, parent 1 and group 12. A process that ended meanwhile may leave no text and is
    // passed over.
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 && pgrp == group &&
        state != 'Z') {
      ++n;
    }
  }
  return n;
}

TEST(Process, ArgumentsReachTheProgramVerbatim) {
  std::vector<std::string> args = {"a b", "$HOME", "x;rm -rf /", "'\"", "", "*"};
  // printf repeats its format for each further argument, so every argument shows up in brackets of
  // its own, the empty one as "[]".
  ProcessSpec plan{.program = "/usr/bin/printf", .args = {"[%s]\\n"}};
  plan.args.insert(plan.args.end(), args.begin(), args.end());
  auto r = run_process(plan, 10s);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->status && r->status->success());
  EXPECT_EQ(r->out, "[a b]\n[$HOME]\n[x;rm -rf /]\n['\"]\n[]\n[*]\n");
}

// The launcher's own variables (its secrets among them) reach a child only
// where the caller sets one on purpose.
TEST(Process, EnvironmentIsWhatTheCallerSays) {
  ::setenv("PROCESS_TEST_KEEP", "kept", 1);
  ::setenv("PROCESS_TEST_DROP", "dropped", 1);
  ::setenv("TOVEL_PROCESS_TEST_SECRET", "secret", 1);
  struct Case {
    bool inherit;
    std::string expected;
  } cases[] = {
      {true, "kept|||new|given"},
      {false, "|||new|given"},
  };
  for (const auto& c : cases) {
    // The first command prints five variables, empty where unset. The second lists on stderr
    // whatever else starts with TOVEL_, so an empty err shows that nothing more of that kind got
    // through.
    auto plan = shell(
        "printf '%s|%s|%s|%s|%s' \"$PROCESS_TEST_KEEP\" \"$PROCESS_TEST_DROP\" \"$TOVEL_PROCESS_TEST_SECRET\" "
        "\"$NEW\" \"$TOVEL_GIVEN\"; env | grep ^TOVEL_ | grep -v ^TOVEL_GIVEN= >&2");
    plan.inherit_environment = c.inherit;
    plan.unset_environment = {"PROCESS_TEST_DROP"};
    // NEW is given twice and the later value must win.
    plan.set_environment = {{"NEW", "old"}, {"NEW", "new"}, {"TOVEL_GIVEN", "given"}};
    auto r = run_process(plan, 10s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, c.expected) << c.inherit;
    EXPECT_EQ(r->err, "") << c.inherit;
  }
  ::unsetenv("TOVEL_PROCESS_TEST_SECRET");
  auto bad = shell("true");
  // An environment entry has the form NAME=value, so a name with "=" in it would be read back as A
  // with the value "B=c".
  bad.set_environment = {{"A=B", "c"}};
  EXPECT_FALSE(Process::spawn(bad));
}

TEST(Process, NoDescriptorOfTheLauncherLeaks) {
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaked, 0);
  // $$ is the process id of the spawned child, so the listing shows its own descriptors. Anything
  // beyond the three standard streams would be inherited.
  auto r = run_process(shell("ls /proc/$$/fd"), 10s);
  ::close(leaked);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "0\n1\n2\n");
}

TEST(Process, WorkingFolderAndRelativeProgram) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "bin");
  write_script(dir.path() / "bin" / "where", "pwd\n");
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // The relative program is taken from the launcher's folder, not the child's.
  auto r = run_process(ProcessSpec{.program = "bin/where", .working_directory = "/tmp"}, 10s);
  // The current folder belongs to the whole process and a failed ASSERT leaves the function at
  // once, so it is restored before the checks.
  std::filesystem::current_path(old);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "/tmp\n");
}

TEST(Process, ExitStatusAndStartErrors) {
  struct Case {
    std::string script;
    bool exited;
    // Holds the exit code when exited is true and the signal number otherwise.
    int value;
  } cases[] = {{"exit 0", true, 0}, {"exit 3", true, 3}, {"kill -TERM $$", false, SIGTERM}};
  for (const auto& c : cases) {
    auto r = run_process(shell(c.script), 10s);
    ASSERT_TRUE(r && r->status) << c.script;
    EXPECT_EQ(r->status->exited, c.exited) << c.script;
    EXPECT_EQ(c.exited ? r->status->code : r->status->signal, c.value) << c.script;
  }
  testing::TempDir dir;
  auto plain = write_script(dir.path() / "plain", "exit 0\n", 0644);
  // A program that cannot be started is reported by spawn itself, not as an exit status of a
  // child.
  EXPECT_EQ(Process::spawn({.program = dir.path() / "missing"}).error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(Process::spawn({.program = plain}).error(), std::errc::permission_denied);
  EXPECT_FALSE(Process::spawn({.program = "/bin/true", .working_directory = dir.path() / "missing"}));
}

TEST(Process, TimeOutKillsTheWholeGroup) {
  auto start = std::chrono::steady_clock::now();
  auto child = Process::spawn(shell("sleep 30 & sleep 30"));
  ASSERT_TRUE(child);
  // The child leads its own process group, so its pid is also the group's id. It is stored now to
  // look for members after the child is gone.
  int group = child->pid();
  // Running out of time only ends this wait; the child goes on until kill is called.
  EXPECT_FALSE(child->wait_for(200ms));
  child->kill();
  auto status = child->wait();
  EXPECT_EQ(status.signal, SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The background sleep may linger as a zombie until init reaps it; it must not run.
  EXPECT_TRUE(testing::wait_until([&] { return live_members(group) == 0; }));

  auto r = run_process(shell("sleep 30"), 100ms);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timed_out);
  EXPECT_FALSE(r->status);
}

TEST(Process, CancelStopsTheWait) {
  std::stop_source stop;
  // The stop source is declared first, so it outlives this thread, which is joined when the test
  // ends.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  auto start = std::chrono::steady_clock::now();
  // The limit of 30 s is far above the 100 ms of the canceller, so an early return can only come
  // from the stop request.
  auto r = run_process(shell("sleep 30"), 30s, stop.get_token());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->cancelled);
  EXPECT_FALSE(r->timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Process, LinesArriveOnTheirStreams) {
  std::mutex m;
  std::vector<std::string> out, err;
  // Covers a CR LF ending, bytes that are not UTF-8, a last line without a line end, and 100 zeros
  // in a row. With max_line at 40 the zeros arrive as pieces of 40, 40 and 20.
  auto plan = shell("printf 'one\\r\\ntwo\\n\\377\\376\\n'; printf 'e1\\ne2' >&2; printf '%0100d' 0");
  plan.max_line = 40;
  // Both callbacks take the same lock, so it makes no difference whether the two streams are read
  // on one thread or on several.
  plan.on_stdout_line = [&](std::string_view l) {
    std::lock_guard lock(m);
    out.emplace_back(l);
  };
  plan.on_stderr_line = [&](std::string_view l) {
    std::lock_guard lock(m);
    err.emplace_back(l);
  };
  auto r = run_process(plan, 10s);
  ASSERT_TRUE(r && r->status);
  std::vector<std::string> want_out = {
      "one", "two", "\xff\xfe", std::string(40, '0'), std::string(40, '0'), std::string(20, '0')};
  EXPECT_EQ(out, want_out);
  EXPECT_EQ(err, (std::vector<std::string>{"e1", "e2"}));
  EXPECT_EQ(r->err, "e1\ne2");
}

TEST(Process, StreamModesAndCaptureLimit) {
  auto merged = shell("echo out; echo err >&2");
  merged.stderr_mode = ChildStream::to_stdout;
  auto r = run_process(merged, 10s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "out\nerr\n");
  EXPECT_EQ(r->err, "");

  auto quiet = shell("echo out; echo err >&2");
  quiet.stdout_mode = ChildStream::discard;
  r = run_process(quiet, 10s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "");
  EXPECT_EQ(r->err, "err\n");

  int lines = 0;
  auto big = shell("i=0; while [ $i -lt 1000 ]; do echo 0123456789; i=$((i+1)); done");
  // The script writes 1000 lines of 11 bytes, 11000 in all. The limit cuts only the stored text,
  // at 100 bytes; the callback still sees every line.
  big.capture_limit = 100;
  big.on_stdout_line = [&](std::string_view) { ++lines; };
  auto child = Process::spawn(big);
  ASSERT_TRUE(child);
  child->wait();
  EXPECT_EQ(child->stdout_text().size(), 100u);
  EXPECT_TRUE(child->output_truncated());
  EXPECT_EQ(lines, 1000);
}

TEST(Process, DescendantHoldingThePipeDoesNotHangTheWait) {
  auto start = std::chrono::steady_clock::now();
  // The background sleep inherits the shell's stdout and keeps the pipe open for 20 s, so waiting
  // for the end of the output would take far longer than the shell itself lives.
  auto child = Process::spawn(shell("echo started; sleep 20 & exit 0"));
  ASSERT_TRUE(child);
  int group = child->pid();
  auto status = child->wait_for(10s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  EXPECT_EQ(child->stdout_text(), "started\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ::kill(-group, SIGKILL);
}

TEST(Process, BareNamesUseAbsolutePathEntriesOnly) {
  testing::TempDir dir;
  for (auto sub : {"rel", "abs", "plain", "dir"}) std::filesystem::create_directories(dir.path() / sub);
  write_script(dir.path() / "rel" / "tool", "");
  write_script(dir.path() / "abs" / "tool", "");
  write_script(dir.path() / "plain" / "tool", "", 0644);
  std::filesystem::create_directories(dir.path() / "dir" / "tool");
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto abs = dir.path().string();
  // Each entry before the last must be passed over for a different reason: a relative folder, an
  // empty entry, a file without execute permission, and a folder with the name of the tool.
  auto found = find_in_path("tool", "rel::" + abs + "/plain:" + abs + "/dir:" + abs + "/abs");
  // The current folder does contain rel/tool, so an empty result shows that relative entries are
  // ignored and not merely that nothing was there.
  auto none = find_in_path("tool", "rel:./rel");
  std::filesystem::current_path(old);
  EXPECT_EQ(found, dir.path() / "abs" / "tool");
  EXPECT_FALSE(none);
  EXPECT_FALSE(find_in_path("../tool", abs + "/abs"));
}

}  // namespace
}  // namespace tovel::core
