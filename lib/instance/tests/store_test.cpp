/*
 * Runs the instance store against real folders in a temporary directory. The tests follow
 * instances through creation, update and removal, and then surround them with things that only
 * look like instances: links, FIFOs, devices, oversized files and ids that lead out of the folder.
 * Others fill up a disk or kill processes in the middle of a write, and check that whole instances
 * or nothing remain. The last test covers the version folder name derived from a config.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "tovel/config/background_image.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/instance/instance_store.hpp"
#include "tovel/testing/gone_process.hpp"
#include "tovel/testing/hostile_paths.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::instance {
namespace {

namespace fs = std::filesystem;

InstanceConfig named(std::string name, std::string version = "1.20.1") {
  InstanceConfig c;
  c.name = std::move(name);
  c.runtime.minecraft = std::move(version);
  return c;
}

// A failed assertion leaves only this helper, so the calling test goes on after it, marked as
// failed.
void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(core::write_file_atomic(path, bytes));
}

std::string toml_of(const InstanceConfig& c) { return serialize_instance_toml(c).value(); }

// The members are built in the order they stand, and each needs the one before it. `root` is only
// a path at first: no test starts with an instances folder unless it makes one.
class StoreTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path root = dir.path() / "instances";
  InstanceStore store{root, platform::OsFamily::Linux};
};

TEST_F(StoreTest, CreateReadUpdateDelete) {
  EXPECT_EQ(store.list(InstanceSortBy::Name).error().kind, InstanceErrorKind::Io);  // no root yet

  // Without an id the store generates one; this call also makes the missing root folder.
  auto id = store.create(named("First"), std::nullopt);
  ASSERT_TRUE(id);
  // A UUID in text form: 32 hex digits and 4 hyphens. Parsing and printing it again must give the
  // same string, which pins the canonical spelling.
  EXPECT_EQ(id->size(), 36u);
  EXPECT_EQ(*id, core::Uuid::parse(*id)->hyphenated());
  EXPECT_TRUE(fs::is_regular_file(root / *id / "instance.toml"));

  ASSERT_TRUE(store.create(named("Mine"), "mine"));
  ASSERT_TRUE(store.create(named("Mine again"), "mine"));  // overwrites
  auto got = store.get("mine");
  ASSERT_TRUE(got);
  // In order: config, installed, id, last played, has background. A new instance has no install
  // lock, so it counts as not installed.
  EXPECT_EQ(*got, (Instance{named("Mine again"), false, "mine", std::nullopt, false}));

  ASSERT_TRUE(store.update("mine", named("Renamed", "1.21")));
  EXPECT_EQ(store.get("mine")->config, named("Renamed", "1.21"));
  // The instance with the generated id and "mine"; creating "mine" twice did not add a third.
  EXPECT_EQ(store.list(InstanceSortBy::Name)->size(), 2u);

  ASSERT_TRUE(store.remove("mine"));
  EXPECT_FALSE(fs::exists(root / "mine"));
  EXPECT_FALSE(store.get("mine"));
  EXPECT_EQ(store.remove("mine").error().kind, InstanceErrorKind::Io);
  EXPECT_EQ(store.update("mine", named("Back")).error().kind, InstanceErrorKind::Io);
  EXPECT_FALSE(fs::exists(root / "mine"));  // an update never brings a deleted instance back

  // Past the range of TOML's signed integers: kept as it is.
  auto huge = named("Huge");
  // 2^63 is 9223372036854775808, one more than a signed 64-bit integer holds.
  huge.launch_config.max_memory = std::uint64_t{1} << 63;
  ASSERT_TRUE(store.update(*id, huge));
  EXPECT_EQ(store.get(*id)->config, huge);
}

TEST_F(StoreTest, ListingPassesOverWhatIsNoInstance) {
  const auto good = toml_of(named("Good"));
  write(root / "good" / "instance.toml", good);
  // An empty lock file is enough: its presence, not its content, marks the instance as installed.
  write(root / "good" / ".install.lock", "");
  write(root / "good" / "background", "png");
  write(root / "good" / ".cache" / "tovel-launch.sh",
        "#!/bin/sh\n# Tovel Launcher created this file at 1700000000123.\n");
  write(root / "lock-folder" / "instance.toml", good);
  // The lock counts even as a folder, in contrast to the background below.
  fs::create_directories(root / "lock-folder" / ".install.lock");
  fs::create_directories(root / "lock-folder" / "background");  // not a file: no background
  // Padded with line ends, which leave the TOML valid, to exactly the limit. The next file is one
  // byte longer, so size alone separates the two.
  write(root / "at-limit" / "instance.toml", good + std::string(kMaxListedConfigBytes - good.size(), '\n'));
  write(root / "too-large" / "instance.toml", good + std::string(kMaxListedConfigBytes + 1 - good.size(), '\n'));
  write(root / "stray-file", good);
  fs::create_directories(root / "no-config");
  write(root / "broken" / "instance.toml", "name = ");
  write(root / "not-utf8" / "instance.toml", "name = \"\xff\"\n[runtime]\nminecraft = \"1\"\n");
  fs::create_directories(root / "config-folder" / "instance.toml");
  fs::create_directories(root / "fifo");
  ASSERT_EQ(::mkfifo((root / "fifo" / "instance.toml").c_str(), 0600), 0);
  // A linked instance folder is left out of the listing, although a linked config file inside a
  // real folder is read.
  fs::create_directory_symlink(root / "good", root / "linked");
  write(root / "empty" / "instance.toml", "");
  write(dir.path() / "outside.toml", good);
  fs::create_directories(root / "config-link");
  fs::create_symlink(dir.path() / "outside.toml", root / "config-link" / "instance.toml");
  fs::create_directories(root / "device");
  // This device never reaches an end, so a reader that did not check the file type would not stop.
  fs::create_symlink("/dev/zero", root / "device" / "instance.toml");

  auto listed = store.list(InstanceSortBy::Name);
  ASSERT_TRUE(listed);
  std::map<std::string, Instance> by_id;
  for (const auto& i : *listed) by_id[i.id] = i;
  // These are good, lock-folder, at-limit and config-link. None of the broken neighbours makes the
  // listing fail as a whole.
  ASSERT_EQ(by_id.size(), 4u);
  EXPECT_EQ(by_id["good"], (Instance{named("Good"), true, "good", 1700000000123, true}));
  EXPECT_EQ(by_id["lock-folder"], (Instance{named("Good"), true, "lock-folder", std::nullopt, false}));
  EXPECT_TRUE(by_id.contains("at-limit"));
  EXPECT_TRUE(by_id.contains("config-link"));  // a link to a file is followed

  // The single lookup has no size limit, and follows the link.
  EXPECT_TRUE(store.get("too-large"));
  EXPECT_TRUE(store.get("linked"));
  // A single lookup must also come back empty for the FIFO and the device, without waiting on the
  // one or reading the other.
  EXPECT_FALSE(store.get("fifo"));
  EXPECT_FALSE(store.get("device"));
  EXPECT_FALSE(store.get("broken"));
}

TEST_F(StoreTest, BadIdsTouchNothing) {
  // The victim and the two files below lie where ids such as "../victim" and ".." would lead, so a
  // store that followed them would leave visible damage.
  write(root / "victim" / "instance.toml", toml_of(named("Victim")));
  write(dir.path() / "background", "outside");
  write(dir.path() / ".install.lock", "outside");
  // Backslashes and colons are refused although the store is set up for Linux. The id with a zero
  // byte needs its length given, otherwise the string would end after the "a" and be a valid id.
  const std::string bad[] = {"",        ".",      "..", "a/b", "../victim", "a\\b",
                             "..\\x",   "/abs",   "C:", "a:b", "a\nb",      std::string("a\0b", 3),
                             "tab\tid", "del\x7f"};
  for (const auto& id : bad) {
    SCOPED_TRACE(id);
    // Generic, because the store's calls return different value types but share the error type.
    auto invalid = [](const auto& result) {
      return !result && result.error().kind == InstanceErrorKind::InvalidInstanceConfig;
    };
    EXPECT_TRUE(invalid(store.create(named("x"), id)));
    EXPECT_TRUE(invalid(store.update(id, named("x"))));
    EXPECT_TRUE(invalid(store.remove(id)));
    // The source file exists, so the id is the only thing that can be refused.
    EXPECT_TRUE(invalid(store.add_background(id, dir.path() / "background")));
    EXPECT_TRUE(invalid(store.background_path(id)));
    EXPECT_TRUE(invalid(store.remove_background(id)));
    EXPECT_TRUE(invalid(store.remove_install_lock(id)));
    EXPECT_TRUE(invalid(store.playtime(id)));
    // `get` reports no error kind, so a bad id is seen only as an empty result.
    EXPECT_FALSE(store.get(id));
  }
  EXPECT_EQ(store.get("victim")->config.name, "Victim");
  EXPECT_TRUE(fs::exists(dir.path() / "background"));
  EXPECT_TRUE(fs::exists(dir.path() / ".install.lock"));
  EXPECT_FALSE(fs::exists(dir.path() / "x"));
}

TEST_F(StoreTest, BackgroundAndInstallLock) {
  ASSERT_TRUE(store.create(named("A"), "a"));
  write(dir.path() / "one.png", "first");
  write(dir.path() / "two.png", "second");

  // The path is given before any background exists; it tells where the file belongs, not that it
  // is there.
  EXPECT_EQ(store.background_path("a").value(), root / "a" / "background");
  EXPECT_EQ(store.remove_background("a").error().kind, InstanceErrorKind::Io);
  EXPECT_EQ(store.add_background("a", dir.path() / "missing.png").error().kind, InstanceErrorKind::Io);
  EXPECT_EQ(store.add_background("gone", dir.path() / "one.png").error().kind, InstanceErrorKind::Io);
  // Adding a background must not bring an instance folder into being.
  EXPECT_FALSE(fs::exists(root / "gone"));

  ASSERT_TRUE(store.add_background("a", dir.path() / "one.png"));
  // A second picture replaces the first.
  ASSERT_TRUE(store.add_background("a", dir.path() / "two.png"));
  EXPECT_EQ(core::read_file(root / "a" / "background").value(), "second");
  EXPECT_TRUE(store.get("a")->has_background);
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(store.add_background("a", dir.path() / "pipe").error().kind, InstanceErrorKind::Io);
  // The refused FIFO has left the earlier picture in place.
  EXPECT_EQ(core::read_file(root / "a" / "background").value(), "second");
  ASSERT_TRUE(store.remove_background("a"));
  EXPECT_FALSE(store.get("a")->has_background);
  // Only instance.toml remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "a"), fs::directory_iterator()), 1);  // no copies left

  EXPECT_TRUE(store.remove_install_lock("a"));  // not installed: fine
  write(root / "a" / ".install.lock", "");
  EXPECT_TRUE(store.get("a")->installed);
  EXPECT_TRUE(store.remove_install_lock("a"));
  EXPECT_FALSE(store.get("a")->installed);
}

// Every thing a path may name in place of a picture; the background stays as it was.
TEST_F(StoreTest, BackgroundsAreRegularFilesOfAPictureSizeOnly) {
  testing::HostileTree tree;
  ASSERT_TRUE(store.create(named("A"), "a"));
  write(dir.path() / "one.png", "first");
  ASSERT_TRUE(store.add_background("a", dir.path() / "one.png"));
  // Asks for paths that are no acceptable picture at the given size limit. Each must give an Io
  // error, and the asserted failure names the entry that was taken by mistake.
  for (const auto& file : tree.not_pictures(config::kMaxBackgroundBytes)) {
    auto added = store.add_background("a", file.path);
    ASSERT_FALSE(added) << file.name;
    EXPECT_EQ(added.error().kind, InstanceErrorKind::Io) << file.name;
  }
  EXPECT_EQ(core::read_file(root / "a" / "background").value(), "first");
  // Two entries: instance.toml and the first background.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "a"), fs::directory_iterator()), 2);  // no copies left

  // A picture of exactly the largest size, reached through a link, is taken.
  auto largest = tree.outside() / "largest.png";
  write(largest, "");
  // Grows the empty file to the limit without writing data. The limit is inclusive, and since the
  // file holds only zeros, this also shows that the store does not check for picture content.
  fs::resize_file(largest, config::kMaxBackgroundBytes);
  fs::create_symlink(largest, dir.path() / "link.png");
  ASSERT_TRUE(store.add_background("a", dir.path() / "link.png"));
  EXPECT_EQ(fs::file_size(root / "a" / "background"), config::kMaxBackgroundBytes);
}

// A real file system that fills up: the failed create leaves no empty instance behind.
TEST_F(StoreTest, CreateOnAFullDiskTakesBackWhatItMade) {
  auto mnt = dir.path() / "small disk";
  fs::create_directories(mnt);
  // Mounting needs privileges, so the test is skipped where they are missing. The small size makes
  // the disk quick to fill.
  if (::mount("tovel-test", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (CI runs as root and can): " << std::strerror(errno);
  }
  // Unmounts on every way out, including an assertion that returns early, and before the fixture's
  // members are destroyed. The detach flag lets the unmount succeed even if something on it is
  // still open.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mnt};
  {
    // The inner scope closes the file, and so flushes it, before the store is tried.
    std::ofstream fill(mnt / "fill", std::ios::binary);
    std::string block(4096, 'x');
    while (fill.write(block.data(), block.size())) {
    }
  }
  InstanceStore small{mnt / "instances", platform::OsFamily::Linux};
  // Folders can still be made on the full disk; it is the file data that finds no room. "kept"
  // exists before the call and "new" does not, so the loop covers both ways of cleaning up.
  fs::create_directories(mnt / "instances" / "kept");
  for (const char* id : {"new", "kept"}) {
    auto created = small.create(named(std::string(400, 'n')), std::string(id));
    ASSERT_FALSE(created) << id;
    EXPECT_EQ(created.error().kind, InstanceErrorKind::Io) << id;
  }
  EXPECT_FALSE(fs::exists(mnt / "instances" / "new"));
  EXPECT_TRUE(fs::is_empty(mnt / "instances" / "kept"));  // an existing folder is left as it was, and clean

  // With the root gone, the next create has to make it and must then take back that folder too.
  fs::remove_all(mnt / "instances");
  ASSERT_FALSE(small.create(named("x"), "fresh"));
  EXPECT_FALSE(fs::exists(mnt / "instances"));  // the root it made goes too
}

// Runs killed while they make instances, and the shapes older builds and
// interrupted saves left: the sweep leaves whole instances only, and what a
// live writer or the player holds.
TEST_F(StoreTest, KilledCreationsLeaveOnlyWholeInstancesAfterTheSweep) {
  ASSERT_TRUE(store.create(named("First"), "first"));
  // A fixed seed repeats the same delays on each run, though the point a child has reached when it
  // is killed still varies.
  std::mt19937 rng(11);
  for (int i = 0; i < 24; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // 64 KiB of name makes each write longer, so a kill is likelier to land inside one. The
      // resulting config must stay within `kMaxListedConfigBytes`, or the listing below would pass
      // over whole instances.
      const std::string name(64 << 10, 'n');
      // The child never leaves this loop and so cannot run the rest of the test. Its ids carry the
      // round and a counter, so no two creations share a folder.
      for (int n = 0;; ++n) (void)store.create(named(name), "k" + std::to_string(i) + "-" + std::to_string(n));
    }
    // Waits 500 to 8499 microseconds. The child is then killed without a chance to clean up and
    // reaped, so that its process id no longer counts as running.
    std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 8000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  // Temporary names carry their writer's process id: ".options.txt.<pid>.4.tmp". The sweep uses it
  // to tell an abandoned write from one in progress, so the test needs one id that is gone and one
  // that is running; the parent process supplies the latter.
  auto gone = std::to_string(testing::gone_pid());
  auto alive = std::to_string(::getppid());
  const std::vector<fs::path> swept = {
      root / "older" / (".instance.toml." + gone + ".0.tmp"),  // the folder first, as older builds made it
      root / "first" / (".instance.toml." + gone + ".1.tmp"),  // a save of the instance cut short
      root / "first" / "mods" / (".sodium.jar." + gone + ".2.tmp"),
      root / (".made." + gone + ".3.tmp") / "instance.toml",  // a new one before it took its place
  };
  const std::vector<fs::path> kept = {
      root / "first" / (".options.txt." + alive + ".4.tmp"),  // its writer still runs
      root / "first" / "mods" / "sodium.jar",
  };
  for (const auto& p : swept) write(p, "partial");
  for (const auto& p : kept) write(p, "whole");
  // Holds no leftover of a write, so the sweep has no ground to remove it.
  fs::create_directories(root / "empty");  // the player's own

  store.sweep_interrupted_writes();
  for (const auto& p : swept) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
  // This folder held nothing but an abandoned temporary file and goes with it, unlike the folder
  // that was empty from the start.
  EXPECT_FALSE(fs::exists(root / "older"));
  EXPECT_FALSE(fs::exists(root / (".made." + gone + ".3.tmp")));

  auto listed = store.list(InstanceSortBy::Name);
  ASSERT_TRUE(listed);
  std::set<std::string> ids;
  for (const auto& instance : *listed) ids.insert(instance.id);
  EXPECT_TRUE(ids.contains("first"));
  // Every folder the killed children left must be listed, which means its config is there and can
  // be read.
  for (const auto& entry : fs::directory_iterator(root)) {
    auto name = entry.path().filename().string();
    EXPECT_TRUE(name == "empty" || ids.contains(name)) << name << " is no whole instance";
  }
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    auto name = entry.path().filename().string();
    // At any depth, the one temporary file allowed to remain is that of the running writer.
    EXPECT_TRUE(!core::is_temporary_name(name) || entry.path() == kept[0]) << entry.path();
  }
}

TEST(VersionDirName, ByModLoader) {
  struct Case {
    std::optional<ModLoaderType> loader;
    std::optional<std::string> version;
    std::string minecraft;
    std::optional<std::string> expected;
  };
  // Fabric and Quilt put the Minecraft version last, Forge puts it first, and Neoforge leaves it
  // out, so "anything" does not matter there. A loader without a version is refused. The result
  // names a folder, so parts that are empty or contain path steps are refused as well.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "1.20.1", "1.20.1"},
      {ModLoaderType::Fabric, "0.15.11", "1.20.1", "fabric-loader-0.15.11-1.20.1"},
      {ModLoaderType::Quilt, "0.26.0", "1.20.1", "quilt-loader-0.26.0-1.20.1"},
      {ModLoaderType::Forge, "47.2.0", "1.20.1", "1.20.1-forge-47.2.0"},
      {ModLoaderType::Neoforge, "21.0.167", "1.21", "neoforge-21.0.167"},
      {ModLoaderType::Neoforge, "21.0.167", "anything", "neoforge-21.0.167"},
      {ModLoaderType::Forge, std::nullopt, "1.20.1", std::nullopt},
      {ModLoaderType::Fabric, std::nullopt, "1.20.1", std::nullopt},
      {std::nullopt, std::nullopt, "../../escape", std::nullopt},
      {std::nullopt, std::nullopt, "", std::nullopt},
      {ModLoaderType::Forge, "../1", "1.20.1", std::nullopt},
      {ModLoaderType::Neoforge, "1/..", "1.21", std::nullopt},
  };
  for (const auto& c : cases) {
    InstanceConfig config = named("x", c.minecraft);
    config.runtime.mod_loader_type = c.loader;
    config.runtime.mod_loader_version = c.version;
    auto name = version_dir_name(config);
    if (c.expected) {
      // An unexpected error shows up as a readable mismatch, where `value()` would throw.
      EXPECT_EQ(name.value_or("<error>"), *c.expected);
    } else {
      ASSERT_FALSE(name) << *name;
      EXPECT_EQ(name.error().kind, InstanceErrorKind::InvalidInstanceConfig);
    }
  }
}

}  // namespace
}  // namespace tovel::instance
