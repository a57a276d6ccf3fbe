#pragma once
// Finding the Java installations of the machine: candidate executables from
// the environment, the registry (Windows), the usual installation folders and
// the runtime folders of the game vendor's launcher and of this launcher, each
// probed once, best first.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/java_runtime/java_runtime.hpp"
#include "tovel/java_runtime/probe.hpp"
#include "tovel/platform/platform.hpp"

namespace tovel::java_runtime {

struct ScanOptions {
  std::vector<std::filesystem::path> extra_homes;    // each taken as a Java home
  std::vector<std::filesystem::path> managed_roots;  // searched like runtime folders; their runtimes are managed
};

// What a scan looks at besides its options; tests pass their own.
struct ScanEnvironment {
  platform::OsFamily family = platform::build_os_family();
  // null: the process environment
  std::function<std::optional<std::string>(const char*)> getenv;
  // Windows: the output of `reg query HKLM\SOFTWARE\JavaSoft /s`, none when it
  // could not be had. null: runs the tool.
  std::function<std::optional<std::string>()> registry_query;
  // The system's Java folders (/usr/lib/jvm, ...) are looked up under this root.
  std::filesystem::path system_root = "/";
  ProbeOptions probe;
  // Probes in flight at once; results keep the candidates' order.
  std::size_t parallel_probes = 4;
};

// The candidate executables in the order of their sources; repeats allowed.
std::vector<std::filesystem::path> collect_candidates(const ScanOptions& options, const ScanEnvironment& env);

// The Java homes named by `reg query` output (values of JavaHome keys).
std::vector<std::string> parse_registry_homes(std::string_view reg_output);

// One runtime per distinct canonical executable that probed to a version,
// ordered best first. Never fails: a candidate that cannot be used is dropped.
std::vector<JavaRuntime> scan_java_runtimes(const ScanOptions& options, const ScanEnvironment& env = {});

}  // namespace tovel::java_runtime
