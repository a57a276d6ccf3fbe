#include "tovel/core/log.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <vector>

#include "tovel/core/utf8.hpp"

namespace tovel::log {

namespace {

struct Hub {
  std::mutex mutex;
  std::vector<std::shared_ptr<Output>> outputs;
  bool installed = false;
  std::deque<Record> held;  // before the first outputs are installed
};

Hub& hub() {
  static Hub* h = new Hub();  // outlives every static that may log while ending
  return *h;
}

constexpr std::size_t kMaxHeld = 4096;

std::tm utc(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return tm;
}

// Values logged may hold anything (a game version, a path, the game's own
// output): written raw, a line break would start a record of its own. Besides
// the ASCII controls, that holds for the C1 controls (U+0085 among them) and
// U+2028 and U+2029 in a reader that honours Unicode's line ends, and for a
// byte that is no UTF-8 in a reader that then falls back to Latin-1.
std::string escape_controls(std::string text) {
  auto plain = [](char c) { return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f; };
  if (std::all_of(text.begin(), text.end(), plain)) return text;
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (plain(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    const std::size_t length = byte < 0x80 ? 1 : core::utf8_sequence_length(text, i);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x80 || length == 0) {
      out += fmt::format("\\x{:02x}", byte);
    } else {
      std::string_view sequence(text.data() + i, length);
      char32_t escaped = sequence == "\u2028" ? U'\u2028' : sequence == "\u2029" ? U'\u2029' : 0;
      // U+0080 to U+009F, two bytes from C2 80 to C2 9F.
      bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
      if (c1) escaped = static_cast<unsigned char>(text[i + 1]);
      if (escaped != 0) {
        out += fmt::format("\\u{:04x}", static_cast<unsigned>(escaped));
      } else {
        out.append(sequence);
      }
    }
    i += std::max<std::size_t>(length, 1);
  }
  return out;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "INFO";
}

std::string format_line(const Record& r) {
  std::tm tm = utc(r.time);
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, r.target, level_name(r.level), r.message);
}

void set_outputs(std::vector<std::shared_ptr<Output>> outputs) {
  auto& h = hub();
  std::lock_guard lock(h.mutex);
  h.outputs = std::move(outputs);
  h.installed = true;
  for (const auto& r : h.held) {
    for (auto& o : h.outputs) o->write(r);
  }
  h.held.clear();
}

void add_output(std::shared_ptr<Output> output) {
  auto& h = hub();
  std::lock_guard lock(h.mutex);
  h.outputs.push_back(std::move(output));
}

void write(Level level, std::string_view target, std::string message) {
  // The level is debug: trace records are dropped everywhere.
  if (level == Level::Trace) return;
  Record r{level, escape_controls(std::string(target)), escape_controls(std::move(message)),
           std::chrono::system_clock::now()};
  auto& h = hub();
  std::lock_guard lock(h.mutex);
  if (!h.installed) {
    if (h.held.size() == kMaxHeld) h.held.pop_front();
    h.held.push_back(std::move(r));
    return;
  }
  for (auto& o : h.outputs) o->write(r);
}

void StdoutOutput::write(const Record& record) {
  std::string line = format_line(record);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

RotatingFileOutput::RotatingFileOutput(std::filesystem::path dir, std::string name, std::size_t max_bytes,
                                       std::size_t keep)
    : dir_(std::move(dir)), name_(std::move(name)), max_bytes_(max_bytes), keep_(keep) {}

RotatingFileOutput::~RotatingFileOutput() {
  if (file_) std::fclose(file_);
}

void RotatingFileOutput::open_file() {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  auto path = dir_ / (name_ + ".log");
  file_ = std::fopen(path.c_str(), "ae");
  size_ = 0;
  if (file_) {
    auto sz = std::filesystem::file_size(path, ec);
    size_ = ec ? 0 : static_cast<std::size_t>(sz);
  }
}

void RotatingFileOutput::rotate() {
  std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  std::vector<std::filesystem::path> rotated;
  std::string prefix = name_ + "_";
  for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
    auto fname = entry.path().filename().string();
    if (fname.size() == prefix.size() + 19 + 4 && fname.starts_with(prefix) && fname.ends_with(".log")) {
      rotated.push_back(entry.path());
    }
  }
  std::sort(rotated.begin(), rotated.end());

  // Names carry the time of rotation to the second and sort by it. Several
  // rotations in one second push names ahead of the clock; a later name is
  // never taken below the newest one, so names keep the order of rotation
  // and pruning by name removes the oldest.
  auto name_at = [&](std::chrono::system_clock::time_point t) {
    std::tm tm = utc(t);
    return dir_ / fmt::format("{}_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}.log", name_, tm.tm_year + 1900, tm.tm_mon + 1,
                              tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  };
  std::chrono::system_clock::time_point when = std::chrono::system_clock::now();
  if (!rotated.empty()) {
    std::tm tm{};
    auto text = rotated.back().filename().string().substr(prefix.size(), 19);
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d_%2d-%2d-%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec) == 6) {
      tm.tm_year -= 1900;
      tm.tm_mon -= 1;
      when = std::max(when, std::chrono::system_clock::from_time_t(::timegm(&tm)) + std::chrono::seconds(1));
    }
  }
  auto target = name_at(when);
  std::filesystem::rename(dir_ / (name_ + ".log"), target, ec);
  if (!ec) rotated.push_back(target);

  while (rotated.size() > keep_) {
    std::filesystem::remove(rotated.front(), ec);
    rotated.erase(rotated.begin());
  }
}

void RotatingFileOutput::write(const Record& record) {
  std::string line = format_line(record);
  line.push_back('\n');
  std::lock_guard lock(mutex_);
  if (!file_) open_file();
  if (!file_) return;
  if (size_ > 0 && size_ + line.size() > max_bytes_) {
    rotate();
    open_file();
    if (!file_) return;
  }
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
  size_ += line.size();
}

}  // namespace tovel::log
