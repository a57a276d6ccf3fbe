/*
 * Finds out what a Java executable is from two sources: the release file in its home and the
 * output of running it. probe_java gathers both, each reader turns text into a ProbeInfo, and
 * build_runtime merges them, with the release file winning field by field. Either source may be
 * missing; a runtime known only from its release file is still returned but has is_valid false.
 * Failures of the file or the process are logged, not returned, and the result is nullopt when no
 * version with a readable major number remains.
 */
#include "tovel/java_runtime/probe.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "text.hpp"
#include "tovel/core/log.hpp"
#include "tovel/core/process.hpp"
#include "tovel/core/utf8.hpp"

namespace tovel::java_runtime {

namespace fs = std::filesystem;

namespace {

// A release file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxReleaseBytes = 1 << 20;

// Reads a release file without blocking on a FIFO or swallowing a huge file.
std::expected<std::string, std::string> read_release_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // The checks use the open descriptor, so they describe the very file that is read, even if the
  // path is replaced meanwhile.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  if (static_cast<std::size_t>(st.st_size) > kMaxReleaseBytes) return std::unexpected(std::string("file too large"));
  std::string out;
  char buf[8192];
  // The size is checked again while reading because a file can grow after fstat; exactly 1,048,576
  // bytes still pass, one more does not.
  while (out.size() <= kMaxReleaseBytes) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::generic_category()).message());
    }
    if (n == 0) return core::utf8_lossy(out);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return std::unexpected(std::string("file too large"));
}

void set_once(std::optional<std::string>& field, std::string_view value) {
  if (!field) field = std::string(value);
}

// The text between the two double quotes that follow the word "version".
std::optional<std::string> banner_version(std::string_view line) {
  std::string lower = lower_ascii(trim(line));
  std::string_view l = trim(line);
  auto at = lower.find("version");
  if (at == std::string::npos) return std::nullopt;
  // The offset comes from the lowered copy, so lowering must keep the length. In openjdk version
  // "17.0.9" the word starts at 8, the search resumes at 15 and the quote is at 16.
  auto open = l.find('"', at + 7);
  if (open == std::string_view::npos) return std::nullopt;
  auto close = l.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(l.substr(open + 1, close - open - 1));
}

}  // namespace

ProbeInfo read_release_text(std::string_view text) {
  ProbeInfo info;
  for_each_line(text, [&](std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() == '#') return;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return;
    auto key = trim(line.substr(0, eq));
    auto value = strip_quotes(trim(line.substr(eq + 1)));
    if (key == "JAVA_VERSION")
      set_once(info.version, value);
    else if (key == "IMPLEMENTOR")
      set_once(info.vendor, value);
    else if (key == "OS_ARCH")
      set_once(info.arch, value);
  });
  // Derived after all the lines are read; a version that does not parse stays as text with no
  // major number.
  if (info.version) info.major_version = parse_major_version(*info.version);
  return info;
}

// Reads the key = value lines of the settings listing, and takes lines without "=" as possible
// version banners. The version is whichever comes first: java.runtime.version, java.version or a
// banner.
ProbeInfo read_probe_output(std::string_view text) {
  ProbeInfo info;
  std::optional<std::string> home;
  for_each_line(text, [&](std::string_view line) {
    auto eq = line.find('=');
    if (eq == std::string_view::npos) {
      if (!info.version) info.version = banner_version(line);
      return;
    }
    auto key = trim(line.substr(0, eq));
    auto value = strip_quotes(trim(line.substr(eq + 1)));
    if (key == "java.runtime.version" || key == "java.version")
      set_once(info.version, value);
    else if (key == "java.home")
      set_once(home, value);
    else if (key == "java.vendor")
      set_once(info.vendor, value);
    else if (key == "os.arch")
      set_once(info.arch, value);
  });
  if (home) info.java_home = fs::path(*home);
  if (info.version) info.major_version = parse_major_version(*info.version);
  return info;
}

// Compares whole components, so "/opt/java2" is not inside "/opt/java", and a path counts as
// inside itself. Links are not resolved, as no file system call is made.
bool path_inside(const fs::path& path, const fs::path& root) {
  auto p = path.lexically_normal();
  auto r = root.lexically_normal();
  auto pi = p.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
    if (ri->empty() && std::next(ri) == r.end()) break;  // a root written with a trailing slash
    if (pi == p.end() || *pi != *ri) return false;
  }
  return true;
}

std::optional<JavaRuntime> build_runtime(const fs::path& executable, const std::optional<ProbeInfo>& release,
                                         const std::optional<ProbeInfo>& process,
                                         std::span<const fs::path> managed_roots, platform::OsFamily family) {
  ProbeInfo merged = release.value_or(ProbeInfo{});
  if (process) {
    if (!merged.version) merged.version = process->version;
    if (!merged.vendor) merged.vendor = process->vendor;
    if (!merged.arch) merged.arch = process->arch;
    if (!merged.java_home) merged.java_home = process->java_home;
    // May come from the process while the version text stays that of the release file, when the
    // latter did not parse.
    if (!merged.major_version) merged.major_version = process->major_version;
  }
  if (!merged.version) return std::nullopt;
  auto major = merged.major_version ? merged.major_version : parse_major_version(*merged.version);
  if (!major) return std::nullopt;

  std::optional<fs::path> home = merged.java_home;
  // read_release_text sets no home, so without one from the process the layout decides:
  // "/opt/jdk/bin/java" gives "/opt/jdk".
  if (!home && executable.parent_path().filename() == "bin") home = executable.parent_path().parent_path();

  JavaRuntime rt;
  rt.path = executable;
  rt.java_home = home;
  rt.major_version = *major;
  rt.version = *merged.version;
  rt.vendor = vendor_from_text(merged.vendor);
  rt.arch = arch_from_text(merged.arch);
  if (home) {
    bool windows = family == platform::OsFamily::Windows;
    std::error_code ec;
    rt.is_jdk = fs::exists(*home / "bin" / (windows ? "javac.exe" : "javac"), ec) ||
                fs::exists(*home / "bin" / (windows ? "jar.exe" : "jar"), ec);
    for (const auto& root : managed_roots) {
      // The scan passes executables with links resolved, so a root reached through a link may
      // match only in its canonical form.
      if (path_inside(*home, root) || path_inside(*home, fs::weakly_canonical(root, ec))) {
        rt.is_managed = true;
        break;
      }
    }
  }
  // True means the executable ran and printed something recognisable; resolve_mojang_java skips
  // runtimes where it is false.
  rt.is_valid = process.has_value();
  return rt;
}

std::optional<JavaRuntime> probe_java(const fs::path& executable, std::span<const fs::path> managed_roots,
                                      const ProbeOptions& options) {
  std::optional<ProbeInfo> release;
  if (executable.parent_path().filename() == "bin") {
    auto file = executable.parent_path().parent_path() / "release";
    std::error_code ec;
    if (fs::exists(file, ec)) {
      auto text = read_release_file(file);
      if (text) {
        release = read_release_text(*text);
      } else {
        log::warn(kScannerTarget, "Failed to read release file {}: {}", file.string(), text.error());
      }
    }
  }

  std::optional<ProbeInfo> process;
  core::ProcessSpec plan{.program = executable, .args = {"-XshowSettings:properties", "-version"}};
  auto run = core::run_process(std::move(plan), options.time_limit);
  if (!run) {
    log::debug(kScannerTarget, "Cannot execute Java probe {}: {}", executable.string(), run.error().message());
  } else if (run->timed_out) {
    log::debug(kScannerTarget, "Java probe timed out for {}", executable.string());
  } else {
    // The newline keeps the last line of one stream from joining the first of the other.
    auto info = read_probe_output(core::utf8_lossy(run->out) + "\n" + core::utf8_lossy(run->err));
    // Output with nothing recognised counts as no process result, which leaves is_valid false.
    if (info.version || info.java_home || info.vendor || info.arch) process = std::move(info);
  }
  return build_runtime(executable, release, process, managed_roots, options.family);
}

}  // namespace tovel::java_runtime
