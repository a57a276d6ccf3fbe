#pragma once
// The effective settings of one launch and the JVM options that follow from
// them alone: memory (automatic or manual) and the garbage collector.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/account/account.hpp"
#include "tovel/config/config.hpp"
#include "tovel/instance/instance.hpp"
#include "tovel/java_runtime/java_runtime.hpp"

namespace tovel::launch {

struct LaunchOptions {
  config::LaunchConfig launch;  // the instance's present values over the configuration's
  account::Account account;
  std::string user_properties = "{}";
};

// Each instance value that is present wins; the interface's switch is not consulted.
LaunchOptions merge_launch_options(const config::LaunchConfig& base, const instance::InstanceLaunchConfig& own,
                                   account::Account account);

// Splits a settings text into words the way a shell would group them: blanks
// separate, single quotes keep everything, double quotes keep everything but
// a backslash before `"` or `\`, and outside quotes a backslash keeps the next
// character. An unclosed quote runs to the end.
std::vector<std::string> split_words(std::string_view text);

struct MemoryOptions {
  std::uint64_t xmx_mib = 0;
  std::uint64_t xmn_mib = 0;
  bool operator==(const MemoryOptions&) const = default;
};

MemoryOptions compute_auto_memory(std::uint64_t available_bytes, std::uint64_t mod_count, bool has_mod_loader,
                                  bool java_is_32bit);

// Regular files directly inside the folder (links and folders not counted); 0 when it cannot be listed.
std::uint64_t count_mod_files(const std::filesystem::path& mods);

// The memory options of the launch, logged under `launch::options`.
MemoryOptions memory_options(const config::LaunchConfig& launch, const std::filesystem::path& instance_dir,
                             bool has_mod_loader, java_runtime::JavaArch arch, std::uint64_t available_bytes);

// MemAvailable of /proc/meminfo (MemFree when absent), in bytes.
std::uint64_t available_memory_bytes();
// Distinct physical cores of /proc/cpuinfo, else the logical processors.
unsigned physical_core_count();

std::vector<std::string> gc_options(config::GcType gc, unsigned parallel_threads);

}  // namespace tovel::launch
