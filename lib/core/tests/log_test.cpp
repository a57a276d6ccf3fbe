/*
 * Checks the log from the text of a single record to the files and callbacks that receive it.
 * Records pass through write or info to whatever set_outputs installed, or go straight into a
 * RotatingFileOutput where only rotation is of interest. The installed outputs are shared by the
 * whole process, so a test that sets them also clears them or leaves that to a helper object. File
 * tests work in a temporary folder and judge the result by reading it back.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "tovel/core/log.hpp"
#include "tovel/core/utf8.hpp"
#include "tovel/testing/log_recorder.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::log {
namespace {

TEST(Log, LineFormatIsBracketedUtc) {
  Record r{Level::Info, "tovel_launcher", "Tovel Launcher is starting up",
           std::chrono::system_clock::time_point(std::chrono::seconds(1738311302))};
  EXPECT_EQ(format_line(r), "[2025-01-31][08:15:02][tovel_launcher][INFO] Tovel Launcher is starting up");
  r.level = Level::Warn;
  // The date and time prefix "[2025-01-31][08:15:02]" is 12 + 10 = 22 characters long, so the rest
  // starts at index 22.
  EXPECT_EQ(format_line(r).substr(22), "[tovel_launcher][WARN] Tovel Launcher is starting up");
}

TEST(Log, RotationKeepsTheTenNewestWithDistinctNames) {
  testing::TempDir dir;
  // The limit is 200 bytes per file with 10 rotated files kept. A message of 100 characters and
  // its prefix take more than 122 bytes, so two lines go over the limit.
  RotatingFileOutput out(dir.path(), "tovel-launcher", 200, 10);
  std::string msg(100, 'x');
  // Every second line rotates; all of this happens within a second or two.
  for (int i = 0; i < 40; ++i) {
    out.write(Record{Level::Debug, "t", msg, std::chrono::system_clock::now()});
  }
  // The pattern has no room for a counter after the seconds, so files rotated within the same
  // second must differ in the time itself.
  std::regex rotated(R"(tovel-launcher_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.log)");
  int count = 0;
  bool current = false;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    auto name = e.path().filename().string();
    if (name == "tovel-launcher.log") {
      current = true;
      EXPECT_LE(e.file_size(), 200u);
    } else {
      EXPECT_TRUE(std::regex_match(name, rotated)) << name;
      ++count;
    }
  }
  EXPECT_TRUE(current);
  EXPECT_EQ(count, 10);
}

// Each line carries a running number, so a gap between the newest rotated file and the current one
// shows that the wrong file was deleted or that names ran out of order.
TEST(Log, RotationKeepsTheMostRecentlyRotatedAcrossSeconds) {
  testing::TempDir dir;
  RotatingFileOutput out(dir.path(), "tovel-launcher", 200, 10);
  int line = 0;
  auto burst = [&](int lines) {
    for (int i = 0; i < lines; ++i) {
      out.write(Record{Level::Debug, "t", fmt::format("line {:06} {}", line++, std::string(80, 'x')),
                       std::chrono::system_clock::now()});
    }
  };
  // Many rotations in one second push names ahead of the clock; the next
  // seconds must not reuse a freed name below them.
  burst(60);
  for (int round = 0; round < 3; ++round) {
    // A pause of more than one second makes sure that the clock has moved on to another second
    // before the next burst.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    burst(6);
  }
  auto first_line = [](const std::filesystem::path& p) {
    std::ifstream in(p);
    std::string l;
    std::getline(in, l);
    return l;
  };
  auto last_line = [](const std::filesystem::path& p) {
    std::ifstream in(p);
    std::string l, last;
    while (std::getline(in, l)) last = l;
    return last;
  };
  std::vector<std::filesystem::path> rotated;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    if (e.path().filename() != "tovel-launcher.log") rotated.push_back(e.path());
  }
  ASSERT_EQ(rotated.size(), 10u);
  // Sorting by name is sorting by time, since the name runs from year to second with a fixed width
  // for each part.
  std::sort(rotated.begin(), rotated.end());
  auto current = first_line(dir.path() / "tovel-launcher.log");
  auto newest = last_line(rotated.back());
  // The marker "] line " has 7 characters and the number behind it is padded to 6 digits. Without
  // a marker the result is -1; if both lines lacked it, 0 would be compared with -1 and the test
  // would still fail.
  auto number = [](const std::string& l) {
    auto at = l.find("] line ");
    return at == std::string::npos ? -1 : std::stoi(l.substr(at + 7, 6));
  };
  EXPECT_EQ(number(newest) + 1, number(current)) << newest << "\n" << current;
}

TEST(Log, RecordsBeforeOutputsAreHeldBack) {
  // This must run before the recorder exists: the record has to wait and then arrive ahead of
  // later ones.
  write(Level::Error, "folder", "early line");
  testing::LogRecorder log;
  write(Level::Trace, "x", "dropped");
  info("x", "late {}", 1);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"ERROR early line", "INFO late 1"}));
}

TEST(Log, ControlCharactersInValuesCannotForgeALine) {
  testing::TempDir dir;
  auto file = std::make_shared<RotatingFileOutput>(dir.path(), "tovel-launcher", 50000, 10);
  std::vector<std::string> seen;
  set_outputs({file, std::make_shared<CallbackOutput>([&](const Record& r) { seen.push_back(r.message); })});
  // Each pair is a value to log and a piece of the escaped message. The NUL row passes its length
  // of 8, as a plain literal would end at the NUL. Some literals are split because a hex escape
  // would otherwise take in the letters that follow, such as "de" after \x07.
  const std::pair<std::string, std::string> cases[] = {
      {"1.20.1\n[2025-01-31][08:15:02][launch][INFO] -> Minecraft: forged", "1.20.1\\n[2025-01-31]"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"cr\rtab\tbell\x07"
       "del\x7f",
       "cr\\rtab\\tbell\\x07del\\x7f"},
      {"plain é text", "plain é text"},
      // Line ends to a reader that honours Unicode's, and the other C1 controls.
      {"nel\u0085[2025-01-31][08:15:02][launch][INFO] forged", "nel\\u0085[2025-01-31]"},
      {"ls\u2028ps\u2029csi\u009b2J", "ls\\u2028ps\\u2029csi\\u009b2J"},
      // Bytes that are no UTF-8 (a Latin-1 reader takes 0x85 for a line end).
      {"lone\x85"
       "cut\xe2\x80",
       "lone\\x85cut\\xe2\\x80"},
      {"kept\u00a0\u2026\u202f\U0001F600", "kept\u00a0\u2026\u202f\U0001F600"},
  };
  for (const auto& [value, _] : cases) info("launch", "-> Minecraft: {}", value);
  // The callback holds a reference to the local vector seen, so the outputs must go before this
  // function returns.
  set_outputs({});
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_NE(seen[i].find(cases[i].second), std::string::npos) << seen[i];

  std::ifstream in(dir.path() / "tovel-launcher.log", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One line end per record proves that no value added a line of its own.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::ssize(cases));
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_EQ(text.find("\n[2025-01-31][08:15:02][launch]"), std::string::npos);
  EXPECT_TRUE(core::is_valid_utf8(text));
  for (const char* line_end : {"\u0085", "\u2028", "\u2029"}) EXPECT_EQ(text.find(line_end), std::string::npos);
}

}  // namespace
}  // namespace tovel::log
