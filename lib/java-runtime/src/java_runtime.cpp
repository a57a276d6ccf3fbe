/*
 * Maps free-form vendor, architecture and version texts to enum values and a major number, and
 * orders and groups the runtimes that carry them. Text that is not recognised becomes unknown or
 * nullopt rather than an error. compare_version_text feeds runtime_before, which drives
 * order_runtimes, and group_java_runtimes depends on that order to build its groups in one pass.
 * The two enums are written to JSON under the names from vendor_name and arch_name.
 */
#include "tovel/java_runtime/java_runtime.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "text.hpp"
#include "tovel/core/record.hpp"

namespace tovel::java_runtime {

template <core::RecordOf<JavaRuntime> C, class V>
void for_each_field(C& c, V&& v) {
  v("path", c.path);
  v("java_home", c.java_home);
  v("major_version", c.major_version);
  v("version", c.version);
  v("vendor", c.vendor);
  v("arch", c.arch);
  v("is_jdk", c.is_jdk);
  v("is_managed", c.is_managed);
  v("is_valid", c.is_valid);
}

template <core::RecordOf<JavaVersionGroup> C, class V>
void for_each_field(C& c, V&& v) {
  v("major_version", c.major_version);
  v("runtimes", c.runtimes);
}

template <core::RecordOf<JavaScanResult> C, class V>
void for_each_field(C& c, V&& v) {
  v("runtimes", c.runtimes);
  v("groups", c.groups);
}

TOVEL_LOCAL_RECORD(JavaRuntime, core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD(JavaVersionGroup, core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD(JavaScanResult, core::MissingKeys::Refused)

std::string_view vendor_name(JavaVendor vendor) {
  switch (vendor) {
    case JavaVendor::oracle:
      return "oracle";
    case JavaVendor::open_jdk:
      return "open_jdk";
    case JavaVendor::eclipse_adoptium:
      return "eclipse_adoptium";
    case JavaVendor::microsoft:
      return "microsoft";
    case JavaVendor::amazon_corretto:
      return "amazon_corretto";
    case JavaVendor::azul_zulu:
      return "azul_zulu";
    case JavaVendor::bellsoft_liberica:
      return "bellsoft_liberica";
    case JavaVendor::semeru:
      return "semeru";
    case JavaVendor::sap:
      return "sap";
    case JavaVendor::dragonwell:
      return "dragonwell";
    case JavaVendor::unknown:
      return "unknown";
  }
  return "unknown";
}

std::string_view arch_name(JavaArch arch) {
  switch (arch) {
    case JavaArch::x64:
      return "x64";
    case JavaArch::x86:
      return "x86";
    case JavaArch::aarch64:
      return "aarch64";
    case JavaArch::arm:
      return "arm";
    case JavaArch::unknown:
      return "unknown";
  }
  return "unknown";
}

// Looks for known words anywhere in the lowered text, so "Eclipse Adoptium" gives
// eclipse_adoptium. "AdoptOpenJDK" also contains "openjdk", so its row has to stay ahead of the
// open_jdk row.
JavaVendor vendor_from_text(std::optional<std::string_view> text) {
  if (!text) return JavaVendor::unknown;
  std::string v = lower_ascii(trim(*text));
  if (v.empty() || v == "n/a" || v == "unknown") return JavaVendor::unknown;
  struct Row {
    std::initializer_list<std::string_view> words;
    JavaVendor vendor;
  };
  // The first row that matches wins: "oracle" before "openjdk" keeps Oracle's
  // own builds apart from the many OpenJDK ones.
  static const Row rows[] = {
      {{"oracle"}, JavaVendor::oracle},
      {{"adoptium", "adoptopenjdk"}, JavaVendor::eclipse_adoptium},
      {{"microsoft"}, JavaVendor::microsoft},
      {{"amazon", "corretto"}, JavaVendor::amazon_corretto},
      {{"azul", "zulu"}, JavaVendor::azul_zulu},
      {{"bellsoft", "liberica"}, JavaVendor::bellsoft_liberica},
      {{"semeru", "ibm", "openj9"}, JavaVendor::semeru},
      {{"sap"}, JavaVendor::sap},
      {{"alibaba", "dragonwell"}, JavaVendor::dragonwell},
      {{"openjdk", "red hat", "fedoraproject", "debian", "ubuntu"}, JavaVendor::open_jdk},
  };
  for (const auto& row : rows) {
    for (auto word : row.words) {
      if (v.find(word) != std::string::npos) return row.vendor;
    }
  }
  return JavaVendor::unknown;
}

JavaArch arch_from_text(std::optional<std::string_view> text) {
  if (!text) return JavaArch::unknown;
  std::string v = lower_ascii(trim(*text));
  struct Row {
    std::initializer_list<std::string_view> names;
    JavaArch arch;
  };
  static const Row rows[] = {
      {{"amd64", "x86_64", "x64", "ia64", "x86-64"}, JavaArch::x64},
      {{"x86", "i386", "i486", "i586", "i686", "x86_32", "x86-32"}, JavaArch::x86},
      {{"aarch64", "arm64", "aarch64le"}, JavaArch::aarch64},
      {{"arm", "arm32", "armv7", "armv7l", "armv8l"}, JavaArch::arm},
  };
  for (const auto& row : rows) {
    // The whole name has to match here, unlike the vendor search, so "x86_64" is not taken for
    // "x86" and the order of the rows does not matter.
    if (std::ranges::find(row.names, std::string_view(v)) != row.names.end()) return row.arch;
  }
  return JavaArch::unknown;
}

// Old versions put the major number second: "1.8.0_392" loses "1." and gives 8, while "17.0.9+9"
// is cut at "+" and gives 17. "21-ea" gives 21.
std::optional<std::uint32_t> parse_major_version(std::string_view version) {
  std::string_view v = trim(version);
  v = v.substr(0, v.find_first_of("-+"));
  if (v.starts_with("1.")) v.remove_prefix(2);
  v = v.substr(0, v.find('.'));
  if (v.empty() || !std::ranges::all_of(v, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint32_t major = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), major);
  // Digits alone can still overflow: "4294967296" does not fit in 32 bits and gives nullopt.
  if (ec != std::errc{} || end != v.data() + v.size()) return std::nullopt;
  return major;
}

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The next run of digits or of other bytes.
std::string_view next_run(std::string_view& s) {
  // Starts at one because s[0] is read right after, so the caller must pass non-empty text; the
  // run is also cut off the caller's view.
  std::size_t n = 1;
  bool digits = is_digit(s[0]);
  while (n < s.size() && is_digit(s[n]) == digits) ++n;
  auto run = s.substr(0, n);
  s.remove_prefix(n);
  return run;
}
}  // namespace

// Compares run by run, digits by value and the rest as text, so "17.0.10" ranks above "17.0.9":
// the first runs that differ are "10" and "9".
std::strong_ordering compare_version_text(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    auto ra = next_run(a);
    auto rb = next_run(b);
    if (is_digit(ra[0]) && is_digit(rb[0])) {
      auto strip = [](std::string_view r) {
        auto nz = r.find_first_not_of('0');
        return nz == std::string_view::npos ? std::string_view{} : r.substr(nz);
      };
      auto na = strip(ra), nb = strip(rb);
      // Without leading zeros the longer number is the larger, and equal lengths compare correctly
      // as text, so no run is too long to compare.
      if (auto c = na.size() <=> nb.size(); c != 0) return c;
      if (auto c = na.compare(nb) <=> 0; c != 0) return c;
      // Equal values with different zeros must not count as equal text, so "08" ranks above "8".
      if (auto c = ra.size() <=> rb.size(); c != 0) return c;
    } else {
      if (auto c = ra.compare(rb) <=> 0; c != 0) return c;
    }
  }
  // At least one side is used up here, so the one with text left is greater: "17.0.1" ranks above
  // "17.0".
  return a.size() <=> b.size();
}

// Puts the newest major and version first; the path, ascending, only breaks ties, so that the
// order does not depend on how the runtimes were found.
bool runtime_before(const JavaRuntime& a, const JavaRuntime& b) {
  if (a.major_version != b.major_version) return a.major_version > b.major_version;
  if (auto c = compare_version_text(a.version, b.version); c != 0) return c > 0;
  return a.path.compare(b.path) < 0;
}

void order_runtimes(std::vector<JavaRuntime>& runtimes) { std::ranges::stable_sort(runtimes, runtime_before); }

JavaScanResult group_java_runtimes(std::vector<JavaRuntime> runtimes) {
  order_runtimes(runtimes);
  JavaScanResult result;
  for (const auto& r : runtimes) {
    // After sorting, equal majors are adjacent, so looking at the last group is enough; unsorted
    // input would split a major over several groups.
    if (result.groups.empty() || result.groups.back().major_version != r.major_version) {
      result.groups.push_back(JavaVersionGroup{r.major_version, {}});
    }
    result.groups.back().runtimes.push_back(r);
  }
  result.runtimes = std::move(runtimes);
  return result;
}

void to_json(core::OJson& j, JavaVendor v) { j = std::string(vendor_name(v)); }
void to_json(core::OJson& j, JavaArch v) { j = std::string(arch_name(v)); }

TOVEL_RECORD_JSON_WRITER(JavaRuntime)
TOVEL_RECORD_JSON_WRITER(JavaVersionGroup)
TOVEL_RECORD_JSON_WRITER(JavaScanResult)

}  // namespace tovel::java_runtime
