/*
 * Collects places where Java may be installed, then probes each distinct executable and returns
 * those that turn out to be runtimes, newest first. collect_candidates may list missing files and
 * duplicates, since scan_java_runtimes resolves links, drops what cannot be resolved and keeps one
 * of each. The probes run on several threads that share an index counter and write to separate
 * slots, and the results are filtered and sorted only after these threads have joined.
 * ScanEnvironment can replace the environment variables, the registry query and the system root.
 */
#include "tovel/java_runtime/scan.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <thread>

#include "text.hpp"
#include "tovel/core/log.hpp"
#include "tovel/core/process.hpp"
#include "tovel/core/utf8.hpp"

namespace tovel::java_runtime {

namespace fs = std::filesystem;
using platform::OsFamily;

namespace {

// The root itself uses one level, so homes up to three folders below it are found:
// root/a/b/c/bin/java is, root/a/b/c/d/bin/java is not.
constexpr int kRuntimeSearchDepth = 4;

std::optional<std::string> process_getenv(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> run_registry_query() {
  core::ProcessSpec plan{
      .program = "reg", .args = {"query", "HKLM\\SOFTWARE\\JavaSoft", "/s"}, .stderr_mode = core::ChildStream::discard};
  auto r = core::run_process(std::move(plan), std::chrono::seconds(30));
  if (!r || !r->status) return std::nullopt;
  return core::utf8_lossy(r->out);
}

class Collector {
 public:
  Collector(const ScanEnvironment& env) : env_(env) {
    bool windows = env.family == OsFamily::Windows;
    exe_ = windows ? "java.exe" : "java";
  }

  std::optional<std::string> var(const char* name) const {
    auto v = env_.getenv ? env_.getenv(name) : process_getenv(name);
    // An empty variable counts as unset; otherwise an empty JAVA_HOME would become the relative
    // path bin/java, and home->front() in unix_sources would read an empty string.
    if (v && v->empty()) return std::nullopt;
    return v;
  }

  bool exists(const fs::path& p) const {
    std::error_code ec;
    return fs::exists(p, ec);
  }

  void push_home(const fs::path& home) {
    auto exe = home / "bin" / exe_;
    if (exists(exe)) out.push_back(exe);
  }

  // Every folder inside `dir` taken as a home; a folder that cannot be listed gives nothing.
  void push_homes_in(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    std::vector<fs::path> homes;
    // An error midway ends the listing, but the folders read so far are still used.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code type_ec;
      if (it->is_directory(type_ec)) homes.push_back(it->path());
    }
    // Listing order is the file system's; sorting keeps the scan repeatable.
    std::ranges::sort(homes);
    for (auto& h : homes) push_home(h);
  }

  // Stops at the first executable in a folder and otherwise goes one level down. is_directory
  // follows links, so the depth limit also ends the walk when a link points back up.
  void search_runtime_root(const fs::path& dir, int depth) {
    if (depth == 0) return;
    for (const auto& rel : {fs::path("bin") / exe_, fs::path("jre.bundle/Contents/Home/bin") / exe_}) {
      if (exists(dir / rel)) {
        out.push_back(dir / rel);
        return;
      }
    }
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    std::vector<fs::path> subs;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code type_ec;
      if (it->is_directory(type_ec)) subs.push_back(it->path());
    }
    std::ranges::sort(subs);
    for (auto& s : subs) search_runtime_root(s, depth - 1);
  }

  void windows_sources() {
    if (auto path = var("PATH")) {
      // Only entries that do not depend on the current folder.
      for_each_piece(*path, ';', [&](std::string_view piece) {
        // C:\jdk\bin passes; C:jdk does not, as it depends on the current folder of that drive.
        bool drive = piece.size() >= 3 && std::isalpha(static_cast<unsigned char>(piece[0])) && piece[1] == ':' &&
                     (piece[2] == '\\' || piece[2] == '/');
        // Pushed without an existence check; scan_java_runtimes drops missing files when it
        // resolves them.
        if (drive || piece.front() == '\\' || piece.front() == '/') out.push_back(fs::path(piece) / exe_);
      });
    }
    auto reg = env_.registry_query ? env_.registry_query() : run_registry_query();
    if (reg) {
      for (auto& home : parse_registry_homes(*reg)) push_home(home);
    }
    for (const char* root_var : {"ProgramFiles", "ProgramFiles(x86)", "ProgramFiles(ARM)"}) {
      auto root = var(root_var);
      if (!root) continue;
      for (const char* vendor :
           {"Java", "BellSoft", "AdoptOpenJDK", "Zulu", "Microsoft", "Eclipse Foundation", "Semeru"}) {
        push_homes_in(fs::path(*root) / vendor);
      }
    }
    if (auto local = var("LOCALAPPDATA")) {
      search_runtime_root(fs::path(*local) / "Packages/Microsoft.4297127D64EC6_8wekyb3d8bbwe/LocalCache/Local/runtime",
                          kRuntimeSearchDepth);
    }
    if (auto x86 = var("ProgramFiles(x86)")) {
      search_runtime_root(fs::path(*x86) / "Minecraft Launcher/runtime", kRuntimeSearchDepth);
    }
  }

  void unix_sources() {
    // A relative entry would make the scan run whatever `java` lies in the
    // launcher's current folder.
    if (auto path = var("PATH")) {
      for_each_piece(*path, ':', [&](std::string_view piece) {
        if (piece.front() == '/') out.push_back(fs::path(piece) / exe_);
      });
    }
    auto sys = env_.system_root;
    // No leading slash here: joining an absolute path would discard sys.
    push_homes_in(sys / "usr/lib/jvm");
    push_homes_in(sys / "usr/lib64/jvm");
    auto home = var("HOME");
    if (home && home->front() == '/') {
      push_homes_in(fs::path(*home) / ".sdkman/candidates/java");
      push_homes_in(fs::path(*home) / ".jdks");
      search_runtime_root(fs::path(*home) / ".minecraft/runtime", kRuntimeSearchDepth);
    }
  }

  template <class F>
  static void for_each_piece(std::string_view text, char sep, F&& fn) {
    while (true) {
      auto at = text.find(sep);
      auto piece = text.substr(0, at);
      // Callers read piece.front(), so empty pieces are dropped: "/a::/b" gives "/a" and "/b".
      if (!piece.empty()) fn(piece);
      if (at == std::string_view::npos) return;
      text.remove_prefix(at + 1);
    }
  }

  std::vector<fs::path> out;

 private:
  // Held by reference, so the environment must outlive the collector.
  const ScanEnvironment& env_;
  std::string exe_;
};

}  // namespace

// Takes the text after REG_SZ on lines that mention JavaHome in whatever case: a line JavaHome
// REG_SZ C:\Java\jdk-17 gives C:\Java\jdk-17. Repeated homes are kept, as scan_java_runtimes
// removes duplicates later.
std::vector<std::string> parse_registry_homes(std::string_view reg_output) {
  std::vector<std::string> homes;
  for_each_line(reg_output, [&](std::string_view raw) {
    auto line = trim(raw);
    if (upper_ascii(line).find("JAVAHOME") == std::string::npos) return;
    auto at = line.find("REG_SZ");
    if (at == std::string_view::npos) return;
    auto value = line.substr(at + 6);
    value = value.substr(0, value.find("REG_SZ"));
    value = strip_quotes(trim(value));
    if (!value.empty()) homes.emplace_back(value);
  });
  return homes;
}

std::vector<fs::path> collect_candidates(const ScanOptions& options, const ScanEnvironment& env) {
  Collector c(env);
  if (auto home = c.var("JAVA_HOME")) c.push_home(*home);
  if (env.family == OsFamily::Windows) {
    c.windows_sources();
  } else {
    c.unix_sources();
  }
  for (const auto& home : options.extra_homes) c.push_home(home);
  for (const auto& root : options.managed_roots) c.search_runtime_root(root, kRuntimeSearchDepth);
  return std::move(c.out);
}

std::vector<JavaRuntime> scan_java_runtimes(const ScanOptions& options, const ScanEnvironment& env) {
  auto candidates = collect_candidates(options, env);
  log::debug(kScannerTarget, "Found {} Java candidates", candidates.size());

  std::vector<fs::path> distinct;
  for (const auto& candidate : candidates) {
    std::error_code ec;
    // Resolving links lets one runtime reached by several routes, such as /usr/bin/java and its
    // home under /usr/lib/jvm, be probed once. It also gives probe_java the real bin folder, next
    // to which the release file lies.
    auto canonical = fs::canonical(candidate, ec);
    if (ec) {
      log::debug(kScannerTarget, "Cannot canonicalize {}: {}", candidate.string(), ec.message());
      continue;
    }
    if (std::ranges::find(distinct, canonical) == distinct.end()) distinct.push_back(std::move(canonical));
  }

  // Probes mostly wait on the Java processes they start, so a few run side by side.
  std::vector<std::optional<JavaRuntime>> probed(distinct.size());
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    // next++ gives each index to one thread, and probed already has its full size, so the writes
    // need no lock.
    for (std::size_t i = next++; i < distinct.size(); i = next++) {
      probed[i] = probe_java(distinct[i], options.managed_roots, env.probe);
    }
  };
  {
    // At least one prober, but no more than there are candidates: a setting of 4 with 2 candidates
    // gives 2, the calling thread and one more.
    std::size_t n = std::min(std::max<std::size_t>(env.parallel_probes, 1), distinct.size());
    std::vector<std::jthread> workers;
    for (std::size_t i = 1; i < n; ++i) workers.emplace_back(worker);
    // The calling thread takes a share, and the jthreads join at the end of this block, before
    // probed is read.
    if (n > 0) worker();
  }

  std::vector<JavaRuntime> runtimes;
  for (auto& rt : probed) {
    if (!rt) continue;
    if (!core::is_valid_utf8(rt->path.string()) || (rt->java_home && !core::is_valid_utf8(rt->java_home->string()))) {
      // Such a path cannot be handed to the interface as text without changing it.
      log::debug(kScannerTarget, "Skipping Java with a path that is not UTF-8: {}",
                 core::utf8_lossy(rt->path.string()));
      continue;
    }
    runtimes.push_back(std::move(*rt));
  }
  // Gives the newest-first order that resolve_mojang_java relies on when it takes the first match.
  order_runtimes(runtimes);
  return runtimes;
}

}  // namespace tovel::java_runtime
