/*
 * Chooses the Java executable for a requirement in three steps, and the first that yields one
 * wins: the path set for the instance, the Mojang-provided runtime if preferred, then the first
 * suitable runtime of a scan. The scan runs only when the first two give nothing. The short
 * overload fills in the data folder and current platform and leaves the scan callable empty, so
 * scan_java_runtimes is used.
 */
#include "tovel/java_runtime/resolve.hpp"

#include <algorithm>
#include <exception>

#include "tovel/core/log.hpp"
#include "tovel/folder/data_location.hpp"
#include "tovel/java_runtime/scan.hpp"
#include "tovel/java_runtime/vendor_runtime.hpp"

namespace tovel::java_runtime {

namespace fs = std::filesystem;

JavaArch java_arch_of(platform::Arch arch) {
  switch (arch) {
    case platform::Arch::X64:
      return JavaArch::x64;
    case platform::Arch::X86:
      return JavaArch::x86;
    case platform::Arch::Aarch64:
      return JavaArch::aarch64;
    case platform::Arch::Arm:
      return JavaArch::arm;
    default:
      return JavaArch::unknown;
  }
}

std::expected<ResolvedJava, Error> resolve_mojang_java(const JavaRequirement& requirement,
                                                       const ResolveContext& context) {
  if (requirement.java_path && !requirement.java_path->empty()) {
    log::info(kResolveTarget, "Using instance-specific Java: {}", *requirement.java_path);
    // The path is returned as given, without a probe, so its architecture stays unknown.
    return ResolvedJava{*requirement.java_path, JavaArch::unknown};
  }

  if (requirement.prefer_mojang_java) {
    auto folder = java_platform_key(requirement.component, context.runtime_root, context.platform);
    if (folder) {
      auto exe = runtime_executable(*folder, requirement.component, context.platform.os_family);
      std::error_code ec;
      if (fs::exists(exe, ec)) {
        log::info(kResolveTarget, "Using Mojang-provided Java: {}", exe.string());
        return ResolvedJava{exe, java_arch_of(context.platform.arch)};
      }
      log::info(kResolveTarget, "Mojang-provided Java not found at {}, falling back to system Java", exe.string());
    }
  }

  std::vector<JavaRuntime> runtimes;
  // An exception from the scan, such as a failure to start a thread, becomes an Aborted error.
  try {
    runtimes = context.scan ? context.scan() : scan_java_runtimes(ScanOptions{});
  } catch (const std::exception& e) {
    return std::unexpected(Error::with(ErrorKind::Aborted, e.what()));
  }
  for (const auto& rt : runtimes) {
    // The major must match exactly: 21 does not serve a requirement of 17. scan_java_runtimes
    // sorts newest first, so its first match is the newest.
    if (rt.major_version != requirement.major_version || !rt.is_valid || rt.is_managed) continue;
    // Path equality compares spelling and resolves no links, so an entry must name the canonical
    // path that the scan reports.
    bool disabled = std::ranges::any_of(requirement.disabled_java_runtime,
                                        [&](const std::string& d) { return fs::path(d) == rt.path; });
    if (disabled) continue;
    log::info(kResolveTarget, "Using system Java: {}", rt.path.string());
    return ResolvedJava{rt.path, rt.arch};
  }
  return std::unexpected(Error::of(ErrorKind::NoSuitableJavaRuntime));
}

std::expected<ResolvedJava, Error> resolve_mojang_java(const JavaRequirement& requirement) {
  return resolve_mojang_java(requirement,
                             ResolveContext{folder::data_location().runtime, platform::platform_info(), {}});
}

}  // namespace tovel::java_runtime
