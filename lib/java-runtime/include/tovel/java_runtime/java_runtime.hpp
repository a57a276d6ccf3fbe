#pragma once
// One Java installation found on the machine, the tables that name its vendor
// and architecture, and the order and grouping in which scans present them.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/core/json_fwd.hpp"

namespace tovel::java_runtime {

// Declaration order is part of the interface; JSON writes the names.
enum class JavaVendor {
  oracle,
  open_jdk,
  eclipse_adoptium,
  microsoft,
  amazon_corretto,
  azul_zulu,
  bellsoft_liberica,
  semeru,
  sap,
  dragonwell,
  unknown,
};
enum class JavaArch { x64, x86, aarch64, arm, unknown };

std::string_view vendor_name(JavaVendor vendor);
std::string_view arch_name(JavaArch arch);

// From a vendor text such as a release file's IMPLEMENTOR or java.vendor.
JavaVendor vendor_from_text(std::optional<std::string_view> text);
// From an architecture text such as OS_ARCH or os.arch.
JavaArch arch_from_text(std::optional<std::string_view> text);

// 8 for "1.8.0_392", 17 for "17.0.2+8", 21 for "21"; none for a text that
// does not begin with a number.
std::optional<std::uint32_t> parse_major_version(std::string_view version);

// Version texts compared piece by piece: runs of digits as numbers, other
// runs byte by byte, so 17.0.10 is above 17.0.2 and 1.8.0_392 above 1.8.0_41.
std::strong_ordering compare_version_text(std::string_view a, std::string_view b);

struct JavaRuntime {
  std::filesystem::path path;  // canonical path of the executable
  std::optional<std::filesystem::path> java_home;
  std::uint32_t major_version = 0;
  std::string version;
  JavaVendor vendor = JavaVendor::unknown;
  JavaArch arch = JavaArch::unknown;
  bool is_jdk = false;
  bool is_managed = false;
  bool is_valid = false;

  bool operator==(const JavaRuntime&) const = default;
};

struct JavaVersionGroup {
  std::uint32_t major_version = 0;
  std::vector<JavaRuntime> runtimes;
  bool operator==(const JavaVersionGroup&) const = default;
};

struct JavaScanResult {
  std::vector<JavaRuntime> runtimes;
  std::vector<JavaVersionGroup> groups;
  bool operator==(const JavaScanResult&) const = default;
};

// Best first: major version descending, then version text descending, then path ascending.
bool runtime_before(const JavaRuntime& a, const JavaRuntime& b);
void order_runtimes(std::vector<JavaRuntime>& runtimes);

// The ordered list and one group per major version, the highest first.
JavaScanResult group_java_runtimes(std::vector<JavaRuntime> runtimes);

// Paths are written as text; a scan keeps only runtimes whose paths are UTF-8.
void to_json(core::OJson& j, const JavaRuntime& v);
void to_json(core::OJson& j, const JavaVersionGroup& v);
void to_json(core::OJson& j, const JavaScanResult& v);
void to_json(core::OJson& j, JavaVendor v);
void to_json(core::OJson& j, JavaArch v);

}  // namespace tovel::java_runtime
