#include "tovel/instance/playtime.hpp"

#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "regular_file.hpp"
#include "tovel/core/utf8.hpp"

namespace tovel::instance {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadBuffer = 8192;
// A longer line is passed over: only its first bytes could carry a time, and
// a file without line breaks must not be held in memory whole.
constexpr std::size_t kMaxLine = 1 << 20;

enum class LineStep { Continue, Stop };
using LineFn = std::function<LineStep(std::string_view line, bool too_long)>;

// Splits a byte stream into lines ending at "\n", a "\r" before it dropped;
// the last line needs no "\n".
class LineSplitter {
 public:
  explicit LineSplitter(const LineFn& on_line) : on_line_(on_line) {}

  LineStep feed(std::string_view bytes) {
    while (!bytes.empty()) {
      auto nl = bytes.find('\n');
      auto piece = bytes.substr(0, nl);
      if (nl != std::string_view::npos && line_.empty() && !too_long_ && piece.size() <= kMaxLine) {
        // The whole line lies in this block: handed over without a copy.
        bytes.remove_prefix(nl + 1);
        if (emit(piece, false) == LineStep::Stop) return LineStep::Stop;
        continue;
      }
      if (!too_long_) {
        if (line_.size() + piece.size() > kMaxLine) {
          too_long_ = true;
          line_.clear();
        } else {
          line_.append(piece);
        }
      }
      if (nl == std::string_view::npos) return LineStep::Continue;
      bytes.remove_prefix(nl + 1);
      if (emit() == LineStep::Stop) return LineStep::Stop;
    }
    return LineStep::Continue;
  }

  LineStep finish() {
    if (line_.empty() && !too_long_) return LineStep::Continue;
    return emit();
  }

 private:
  LineStep emit() {
    auto step = emit(line_, too_long_);
    line_.clear();
    too_long_ = false;
    return step;
  }

  LineStep emit(std::string_view line, bool too_long) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return on_line_(line, too_long);
  }

  const LineFn& on_line_;
  std::string line_;
  bool too_long_ = false;
};

// Reads the file's lines, plain or through a gzip decoder; false when a read
// or the decoding fails (a file that is not gzip data fails so).
bool read_lines(const fs::path& path, bool gzip, const LineFn& on_line) {
  detail::RegularFile file(path);
  if (!file.is_open()) return false;
  LineSplitter lines(on_line);
  std::vector<char> in(kReadBuffer);
  if (!gzip) {
    while (true) {
      auto n = file.read(in.data(), in.size());
      if (n < 0) return false;
      if (n == 0) break;
      if (lines.feed({in.data(), static_cast<std::size_t>(n)}) == LineStep::Stop) return true;
    }
    lines.finish();
    return true;
  }

  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};
  std::vector<char> out(kReadBuffer);
  while (true) {
    auto n = file.read(in.data(), in.size());
    if (n < 0) return false;
    if (n == 0) return false;  // the stream ended before its trailer
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(n);
    while (true) {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      int rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return false;
      std::size_t produced = out.size() - z.avail_out;
      if (lines.feed({out.data(), produced}) == LineStep::Stop) return true;
      if (rc == Z_STREAM_END) {
        lines.finish();
        return true;
      }
      // Stop for more input once this block is used up and no output is pending.
      if (rc == Z_BUF_ERROR || (z.avail_in == 0 && z.avail_out != 0)) break;
    }
  }
}

bool digits(std::string_view s, std::initializer_list<std::size_t> at) {
  for (auto i : at) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// An unsigned 64-bit decimal: digits after one optional "+", no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<std::uint32_t> parse_log_time(std::string_view line) {
  if (line.size() < 10 || line[0] != '[' || line[3] != ':' || line[6] != ':' || line[9] != ']') return std::nullopt;
  if (!digits(line, {1, 2, 4, 5, 7, 8})) return std::nullopt;
  auto two = [&](std::size_t i) { return static_cast<std::uint32_t>((line[i] - '0') * 10 + (line[i + 1] - '0')); };
  std::uint32_t h = two(1), m = two(4), s = two(7);
  if (h > 23 || m > 59 || s > 59) return std::nullopt;
  return h * 3600 + m * 60 + s;
}

std::uint64_t log_file_playtime(const fs::path& file) {
  std::optional<std::uint32_t> first;
  std::optional<std::uint32_t> last;
  LineFn on_line = [&](std::string_view line, bool too_long) {
    if (too_long) return LineStep::Continue;
    auto time = parse_log_time(line);
    // A damaged line costs only itself, never the rest of the file.
    if (!time || !core::is_valid_utf8(line)) return LineStep::Continue;
    if (!first) {
      first = time;
    } else if (*time > *first) {
      last = time;
    }
    return LineStep::Continue;
  };
  if (!read_lines(file, file.filename() != "latest.log", on_line)) return 0;
  return first && last ? *last - *first : 0;
}

std::expected<std::uint64_t, InstanceError> calculate_playtime(const fs::path& instance_dir) {
  std::error_code ec;
  fs::directory_iterator it(instance_dir / "logs", ec);
  if (ec) return std::unexpected(InstanceError::io(ec));
  std::vector<fs::path> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code kind_ec;
    // A link to a regular file counts.
    if (it->is_regular_file(kind_ec)) files.push_back(it->path());
  }
  return tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, files.size()), std::uint64_t{0},
      [&](const tbb::blocked_range<std::size_t>& range, std::uint64_t sum) {
        for (auto i = range.begin(); i != range.end(); ++i) sum += log_file_playtime(files[i]);
        return sum;
      },
      [](std::uint64_t a, std::uint64_t b) { return a + b; });
}

fs::path start_script_path(const fs::path& instance_dir, platform::OsFamily family) {
  return instance_dir / ".cache" / (family == platform::OsFamily::Windows ? "tovel-launch.bat" : "tovel-launch.sh");
}

std::optional<std::uint64_t> read_last_played(const fs::path& instance_dir, platform::OsFamily family) {
  constexpr std::string_view marker = "created this file at ";
  std::optional<std::uint64_t> found;
  bool broken = false;
  int seen = 0;
  LineFn on_line = [&](std::string_view line, bool too_long) {
    if (too_long || !core::is_valid_utf8(line)) {
      broken = true;
      return LineStep::Stop;
    }
    if (auto at = line.find(marker); at != std::string_view::npos) {
      auto rest = line.substr(at + marker.size());
      rest = rest.substr(0, rest.find(marker));
      while (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
      if (auto time = parse_u64(rest)) {
        found = time;
        return LineStep::Stop;
      }
    }
    return ++seen >= 10 ? LineStep::Stop : LineStep::Continue;
  };
  if (!read_lines(start_script_path(instance_dir, family), false, on_line) || broken) return std::nullopt;
  return found;
}

}  // namespace tovel::instance
