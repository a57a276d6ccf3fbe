/*
 * Checks the pieces of a launch that can be tried without starting Java. A line of game output is
 * turned into stages, and a launch event holds the current stage, describes it as JSON and wakes
 * whoever waits for the window. Further tests cover masking secrets, the command run after a
 * launch, the markers that let a launch skip file checks, and the conversion of other libraries'
 * errors into the records sent as answers. The tests share no state; those that need files create
 * their own temporary directory.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "tovel/core/atomic_file.hpp"
#include "tovel/launch/completion.hpp"
#include "tovel/launch/error.hpp"
#include "tovel/launch/event.hpp"
#include "tovel/launch/game_process.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/testing/wait_until.hpp"

namespace tovel::launch {
namespace {

namespace fs = std::filesystem;
using S = LaunchStage;

// One line can trigger several stages, returned in the order listed, or none. The LWJGL text
// matches in any letter case. For textures the word atlas alone is not enough after "Created:";
// the accepted line has "-atlas".
TEST(Stages, TriggersOfOneLine) {
  const std::pair<const char*, std::vector<S>> cases[] = {
      {"[12:00:00] [main/INFO]: Setting user: Steve", {S::LogSettingUser}},
      {"Backend library: LWJGL version 3.3.1", {S::LogLwjglVersion}},
      {"lwjgl VERSION", {S::LogLwjglVersion}},
      {"OpenAL initialized on device x", {S::LogOpenALLoaded}},
      {"Created: 512x512x4 minecraft:textures/atlas/x.png-atlas", {S::LogTextureLoaded}},
      {"Created: textures without the atlas word", {}},
      {"Found animation info for: x", {S::LogTextureLoaded}},
      {"Setting user: lwjgl version OpenAL initialized", {S::LogSettingUser, S::LogLwjglVersion, S::LogOpenALLoaded}},
      {"", {}},
  };
  for (const auto& [line, stages] : cases) EXPECT_EQ(stage_triggers(line), stages) << line;
}

TEST(Stages, SnapshotsAndTheWaitForTheWindow) {
  LaunchEvent event;
  EXPECT_EQ(event.snapshot().dump(), R"({"job":"Prepare"})");
  download::DownloadState progress;
  progress.total_tasks() = 3;
  event.set(S::CompleteFiles, progress);
  EXPECT_EQ(event.snapshot()["progress"]["totalTasks"], 3);
  // Setting a stage without progress drops the earlier one's: the snapshot compared below has no
  // progress key any more, although CompleteFiles had one.
  event.set(S::LogTextureLoaded);
  event.set(S::LogSettingUser);  // a later line may set a lower stage
  EXPECT_EQ(event.snapshot().dump(), R"({"job":"LogSettingUser"})");

  auto start = std::chrono::steady_clock::now();
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    event.set(S::LogLwjglVersion);
  });
  // The event stands at LogSettingUser, so the call has to block until the thread sets the LWJGL
  // stage about 100 ms later. Returning within 5 seconds shows that it was woken by the change and
  // did not sit out the 20 second limit.
  EXPECT_EQ(event.wait_for_window(std::chrono::seconds(20), {}), S::LogLwjglVersion);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The thread uses event by reference, so it has to end before event is destroyed.
  t.join();
}

// Every occurrence is replaced, and always by eight asterisks, so the mask does not give away that
// "abc" has three characters. An empty secret must leave the line alone, since an empty string
// matches at every position.
TEST(Stages, SecretsAreMaskedInLoggedLines) {
  EXPECT_EQ(mask_secret("token abc and abc", "abc"), "token ******** and ********");
  EXPECT_EQ(mask_secret("nothing", ""), "nothing");
}

// The command runs without being waited for, yet never stays behind as a zombie.
TEST(AfterLaunch, CommandRunsAndIsReaped) {
  testing::TempDir dir;
  auto out = dir.path() / "pid";
  execute_after_launch("echo $$ > '" + out.string() + "'", platform::OsFamily::Linux);
  std::string pid;
  ASSERT_TRUE(testing::wait_until([&] {
    auto text = core::read_file(out);
    // The shell creates the file before echo writes to it, so the pid counts as complete only once
    // its line break is there.
    if (text && text->ends_with('\n')) pid = text->substr(0, text->size() - 1);
    return !pid.empty();
  }));
  // A zombie keeps its /proc entry until its parent collects it, so the entry disappearing proves
  // the reaping and not just the exit.
  EXPECT_TRUE(testing::wait_until([&] { return !fs::exists("/proc/" + pid); }));
  execute_after_launch("   ", platform::OsFamily::Linux);  // nothing to run
}

// A marker holds the time of the last check in seconds and is valid for 10 × 86,400 = 864,000
// seconds, that last second included. A time in the future is refused, as is anything but digits
// with an optional plus sign; the 23-digit number does not fit in 64 bits.
TEST(Markers, TenDaysAndStrictDigits) {
  testing::TempDir dir;
  auto marker = dir.path() / kAssetsMarker;
  const std::uint64_t now = 2'000'000'000;
  const std::pair<std::string, bool> cases[] = {
      {std::to_string(now), true},
      {std::to_string(now - 864000), true},
      {std::to_string(now - 864001), false},
      {std::to_string(now + 1), false},
      {"+" + std::to_string(now), true},
      {"-5", false},
      {std::to_string(now) + "\n", false},
      {" " + std::to_string(now), false},
      {"", false},
      {"abc", false},
      {"99999999999999999999999", false},
  };
  for (const auto& [text, valid] : cases) {
    ASSERT_TRUE(core::write_file_atomic(marker, text));
    EXPECT_EQ(check_completion_marker(marker, now), valid) << text;
  }
  fs::remove(marker);
  EXPECT_FALSE(check_completion_marker(marker, now));
  // A directory in the marker's place can't be read as a file and counts as no marker, just like a
  // missing one.
  fs::create_directory(marker);
  EXPECT_FALSE(check_completion_marker(marker, now));
  fs::remove(marker);
  ASSERT_TRUE(write_completion_marker(marker, now));
  // Written without a line break, because the check refuses one.
  EXPECT_EQ(*core::read_file(marker), std::to_string(now));
}

// Compares the exact JSON text. Kinds without a message leave the key out, and errors with no
// counterpart here become Other, losing their detail. InstanceBroken keeps its kind as
// InvalidInstance, but its "x" does not reach the message.
TEST(Errors, RecordsAndConversions) {
  using K = LaunchError::Kind;
  const std::pair<LaunchError, const char*> cases[] = {
      {LaunchError::of(K::AnothorInstanceLaunching), R"({"kind":"AnothorInstanceLaunching"})"},
      {LaunchError::of(K::NoSuitableJavaRuntime), R"({"kind":"NoSuitableJavaRuntime"})"},
      {LaunchError::of(K::InvalidVersionJson, "assets"),
       R"({"kind":"InvalidVersionJson","message":"Bad Version JSON, missing: assets"})"},
      {launch_error_from_instance_error(instance::InstanceError::invalid_config()),
       R"({"kind":"InvalidInstance","message":"Instance broken: Invalid instance config"})"},
      {launch_error_from_version_error(version::VersionError::bad_version_json()),
       R"({"kind":"InvalidVersionJson","message":"Bad Version JSON, missing: "})"},
      {launch_error_from_download_error(download::DownloadError::chunk_length_mismatch()),
       R"({"kind":"ChunkLengthMismatch"})"},
      {launch_error_from_download_error({download::DownloadError::Kind::UrlParse, "x"}), R"({"kind":"Other"})"},
      {launch_error_from_java_error(java_runtime::Error::of(java_runtime::ErrorKind::NoSuitableJavaRuntime)),
       R"({"kind":"NoSuitableJavaRuntime"})"},
      {launch_error_from_java_error(java_runtime::Error::of(java_runtime::ErrorKind::TimedOut)), R"({"kind":"Other"})"},
      {launch_error_from_install_error(install::InstallError::invalid_version_json("downloads")),
       R"({"kind":"InvalidVersionJson","message":"Bad Version JSON, missing: downloads"})"},
      {launch_error_from_install_error(install::InstallError::of(install::InstallError::Kind::InstanceBroken, "x")),
       R"({"kind":"InvalidInstance","message":"Instance broken: "})"},
      {launch_error_from_install_error(install::InstallError::of(install::InstallError::Kind::Zip, "x")),
       R"({"kind":"Other"})"},
  };
  for (const auto& [error, record] : cases) EXPECT_EQ(to_error_record(error).dump(), record);
}

}  // namespace
}  // namespace tovel::launch
