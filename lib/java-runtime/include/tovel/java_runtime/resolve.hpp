#pragma once
// Which Java runs a game version or a mod-loader installer: the instance's
// own, else the vendor runtime when the player prefers it and it is there,
// else the best installation of a fresh scan of the machine.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tovel/java_runtime/error.hpp"
#include "tovel/java_runtime/java_runtime.hpp"
#include "tovel/platform/platform.hpp"

namespace tovel::java_runtime {

inline constexpr std::string_view kResolveTarget = "java_runtime::resolve";

struct JavaRequirement {
  std::vector<std::string> disabled_java_runtime;
  std::string component;
  std::optional<std::string> java_path;  // empty counts as none
  std::uint32_t major_version = 8;
  bool prefer_mojang_java = false;
};

struct ResolvedJava {
  std::filesystem::path path;
  JavaArch arch = JavaArch::unknown;
  bool operator==(const ResolvedJava&) const = default;
};

// What the choice looks at besides the requirement; tests pass their own.
struct ResolveContext {
  std::filesystem::path runtime_root;  // the data folder's runtime folder
  platform::PlatformInfo platform;
  // The machine scan, ordered best first; null: a scan without extra homes or managed roots.
  std::function<std::vector<JavaRuntime>()> scan;
};

JavaArch java_arch_of(platform::Arch arch);

std::expected<ResolvedJava, Error> resolve_mojang_java(const JavaRequirement& requirement,
                                                       const ResolveContext& context);

// The same with this process's runtime folder, platform and a fresh machine scan.
std::expected<ResolvedJava, Error> resolve_mojang_java(const JavaRequirement& requirement);

}  // namespace tovel::java_runtime
