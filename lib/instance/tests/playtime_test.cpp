/*
 * Pins how playtime is worked out from game logs, and the last launch from the start script's
 * header. Tables of cases are written as real files into a temporary folder and read back through
 * the functions under test, from a single line's time, to one log file, to the whole logs folder.
 * Symbolic links and FIFOs stand among the files to show which entries are followed and that none
 * of them blocks the reader.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>

#include "tovel/core/atomic_file.hpp"
#include "tovel/instance/playtime.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::instance {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders, so a case can name a nested path. It must return void for
// `ASSERT_TRUE`, which leaves only this helper: after a failed write the calling test goes on,
// already marked as failed.
void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(core::write_file_atomic(path, bytes));
}

std::string gzip(std::string_view text) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own
  // wrapper.
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // `deflateBound` gives room for the worst case, so a single `deflate` call with `Z_FINISH` can
  // end the stream. The string is cut to the real length afterwards.
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(PlayTime, LogTimePrefix) {
  struct Case {
    std::string line;
    std::optional<std::uint32_t> time;
  };
  // The prefix has a fixed shape: a bracket as the first byte, three two-digit fields with colons,
  // and a closing bracket. Hours end at 23, minutes and seconds at 59, so the largest value is 23
  // * 3600 + 59 * 60 + 59 = 86399.
  const Case cases[] = {
      {"[00:00:00]", 0},
      {"[23:59:59] [main/INFO]: x", 86399},
      {"[10:00:00", std::nullopt},
      {"[24:00:00] x", std::nullopt},
      {"[10:60:00] x", std::nullopt},
      {"[10:00:60] x", std::nullopt},
      {"[1:00:00] x", std::nullopt},
      {"[aa:00:00] x", std::nullopt},
      {"(10:00:00) x", std::nullopt},
      {"[10-00-00] x", std::nullopt},
      {" [10:00:00] x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_log_time(c.line), c.time) << c.line;
}

TEST(PlayTime, SpanOfOneLogFile) {
  // 3 MiB without a line end.
  const std::string huge_line(3 << 20, 'x');
  struct Case {
    std::string what;
    std::string name;
    std::string bytes;
    std::uint64_t seconds;
  };
  // The span runs from the first time in the file to the last one that is later than it. 10:00:00
  // to 12:30:15 is 9015 seconds; after 10:00, 12:00 and 11:00 the result is 3600, as 11:00 comes
  // last. With 23:00, 23:50 and 00:10 the last is earlier than the start and is passed over,
  // leaving 3000. The file name decides between plain text and gzip, and content of the other sort
  // counts as 0.
  const Case cases[] = {
      {"a session", "latest.log",
       "[10:00:00] [main/INFO]: start\r\n\tat some.Trace\r\n[11:00:00] [main/INFO]: x\r\n[12:30:15] [main/INFO]: "
       "stop\r\n",
       9015},
      {"last line without a line end", "latest.log", "[10:00:00] a\n[10:00:05] b", 5},
      {"one timed line", "latest.log", "[10:00:00] a\nno time\n", 0},
      {"later times all equal", "latest.log", "[10:00:00] a\n[10:00:00] b\n[09:00:00] c\n", 0},
      {"the last later time, not the greatest", "latest.log", "[10:00:00] a\n[12:00:00] b\n[11:00:00] c\n", 3600},
      {"past midnight counts up to midnight", "latest.log", "[23:00:00] a\n[23:50:00] b\n[00:10:00] c\n", 3000},
      {"bad prefixes are passed over", "latest.log", "[09:00:00] a\n[24:00:00] b\n[9:30:00] c\n[09:00:10] d\n", 10},
      {"a bad line costs only itself", "latest.log", "[10:00:00] a\n[11:00:00] \xff\xfe\n[10:30:00] b\n", 1800},
      {"an overlong line costs only itself", "latest.log", "[10:00:00] a\n" + huge_line + "\n[10:00:07] b\n", 7},
      {"empty", "latest.log", "", 0},
      {"a rotated log", "2024-05-01-1.log.gz", gzip("[01:00:00] a\n[01:00:30] b\n"), 30},
      {"a rotated log of many blocks", "2024-05-01-2.log.gz",
       gzip("[01:00:00] a\n" + std::string(200000, '\n') + "[02:00:00] b\n"), 3600},
      {"plain text under another name", "2024-05-01-3.log.gz", "[01:00:00] a\n[01:00:30] b\n", 0},
      {"a cut gzip stream", "2024-05-01-4.log.gz", gzip("[01:00:00] a\n[01:00:30] b\n").substr(0, 20), 0},
      {"gzip named latest.log", "latest.log", gzip("[01:00:00] a\n[01:00:30] b\n"), 0},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    // Each case gets its own folder, since many of them share the name latest.log.
    auto path = dir.path() / c.what / c.name;
    write(path, c.bytes);
    EXPECT_EQ(log_file_playtime(path), c.seconds) << c.what;
  }
}

TEST(PlayTime, SumOverTheLogsFolder) {
  testing::TempDir dir;
  auto logs = dir.path() / "logs";
  // The logs folder does not exist yet, which is an error and not a playtime of 0.
  EXPECT_EQ(calculate_playtime(dir.path()).error().kind, InstanceErrorKind::Io);

  write(logs / "latest.log", "[10:00:00] a\n[10:00:10] b\n");
  write(logs / "2024-05-01-1.log.gz", gzip("[01:00:00] a\n[01:01:40] b\n"));
  // Lies outside the logs folder, so it can count only through the link made next.
  write(dir.path() / "elsewhere.log.gz", gzip("[01:00:00] a\n[01:00:01] b\n"));
  fs::create_symlink(dir.path() / "elsewhere.log.gz", logs / "linked.log.gz");
  fs::create_symlink(dir.path() / "missing", logs / "dangling.log.gz");
  write(logs / "sub" / "latest.log", "[10:00:00] a\n[11:00:00] b\n");
  // Nothing writes to this FIFO, so a plain blocking open would hang the test.
  ASSERT_EQ(::mkfifo((logs / "pipe.log.gz").c_str(), 0600), 0);
  // 10 seconds from latest.log, 100 from the rotated log and 1 through the link. The dangling
  // link, the subfolder and the FIFO add nothing and do not fail the sum.
  EXPECT_EQ(calculate_playtime(dir.path()).value(), 10u + 100u + 1u);
}

TEST(LastPlayed, FromTheStartScriptHeader) {
  const std::string shebang = "#!/bin/sh\n";
  const std::string header = "# Tovel Launcher created this file at ";
  struct Case {
    std::string what;
    std::string script;
    std::optional<std::uint64_t> millis;
  };
  std::string nine_lines;
  for (int i = 0; i < 9; ++i) nine_lines += "echo\n";
  // The number after the marker may have a leading plus and trailing dots, but no trailing space.
  // A header without a usable number does not end the search, while a line that is not UTF-8 does.
  // Only the first ten lines are searched, and the value must fit 64 bits: 18446744073709551615 is
  // the largest taken.
  const Case cases[] = {
      {"second line", shebang + header + "1700000000123\njava -jar x\n", 1700000000123},
      {"two dots after", shebang + header + "1700000000123..\n", 1700000000123},
      {"a leading plus", header + "+42\n", 42},
      {"a space after", shebang + header + "1700000000123 \n", std::nullopt},
      {"not a number, then a good line", header + "soon\n" + header + "7\n", 7},
      {"repeated marker", header + "5created this file at 6\n", 5},
      {"too large", header + "18446744073709551616\n", std::nullopt},
      {"largest", header + "18446744073709551615\n", 18446744073709551615u},
      {"tenth line", nine_lines + header + "9\n", 9},
      {"eleventh line", nine_lines + "echo\n" + header + "9\n", std::nullopt},
      {"not UTF-8 before it", "#!/bin/sh \xff\n" + header + "9\n", std::nullopt},
      {"no header", shebang, std::nullopt},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    auto instance = dir.path() / c.what;
    write(start_script_path(instance, platform::OsFamily::Linux), c.script);
    EXPECT_EQ(read_last_played(instance, platform::OsFamily::Linux), c.millis) << c.what;
  }

  auto windows = dir.path() / "windows";
  // The path is spelled out here, without `start_script_path`, so the folder and script name
  // themselves are pinned. The line ends in CRLF, which must not spoil the number.
  write(windows / ".cache" / "tovel-launch.bat", "@echo off\r\nrem created this file at 11\r\n");
  EXPECT_EQ(read_last_played(windows, platform::OsFamily::Windows), 11u);
  // The same folder read as Linux has no script, because the script's name depends on the system.
  EXPECT_EQ(read_last_played(windows, platform::OsFamily::Linux), std::nullopt);
  auto fifo = dir.path() / "fifo" / ".cache" / "tovel-launch.sh";
  fs::create_directories(fifo.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_last_played(dir.path() / "fifo", platform::OsFamily::Linux), std::nullopt);
}

}  // namespace
}  // namespace tovel::instance
