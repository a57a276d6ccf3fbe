/*
 * Evaluates the rules of version JSON against a machine and a list of enabled features, and
 * flattens conditional argument items into plain strings. build_argument_list hands each item to
 * collect_arguments, which asks rules_allow whether a conditional item applies. rules_allow walks
 * the rules in order and combines os_matches and features_match for each. Version patterns go
 * through one process-wide cache, which is the shared mutable state here and is guarded by a
 * mutex. Badly formed JSON raises no error: a misshapen condition is ignored, and a misshapen item
 * yields no arguments.
 */
#include "tovel/version/rules.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>
#include <re2/re2.h>

#include "json_member.hpp"

namespace tovel::version {

std::string_view rule_os_name(platform::OsFamily family) {
  switch (family) {
    case platform::OsFamily::Windows:
      return "windows";
    case platform::OsFamily::Linux:
      return "linux";
    case platform::OsFamily::Macos:
      return "osx";
  }
  // A value outside the listed enumerators is treated as Linux.
  return "linux";
}

std::string_view rule_arch_name(platform::Arch arch) {
  switch (arch) {
    case platform::Arch::X64:
      return "x64";
    case platform::Arch::X86:
      return "x86";
    case platform::Arch::Mips:
      return "mips";
    case platform::Arch::PowerPC:
      return "powerpc";
    case platform::Arch::PowerPC64:
      return "powerpc64";
    case platform::Arch::Arm:
      return "arm";
    case platform::Arch::Aarch64:
      return "aarch64";
    case platform::Arch::Unknown:
      return "unknown";
  }
  return "unknown";
}

// Builds the text that a rule's version pattern is searched in. Version 10, 0, 19045 becomes
// "10.0.19045", so a pattern such as ^10\. matches it, while a rolling system without a codename
// is just "Rolling Release".
std::string os_version_text(const platform::OsVersion& version) {
  struct Visitor {
    std::string operator()(const platform::OsVersionUnknown&) const { return "Unknown"; }
    std::string operator()(const platform::OsVersionSemantic& v) const {
      return fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
    }
    std::string operator()(const platform::OsVersionRolling& v) const {
      if (!v.codename) return "Rolling Release";
      return fmt::format("Rolling Release ({})", *v.codename);
    }
    std::string operator()(const platform::OsVersionCustom& v) const { return v.text; }
  };
  return std::visit(Visitor{}, version);
}

namespace {

// Version patterns come from downloaded files. Real ones are few and short;
// a crafted file may hold thousands of long ones. So a pattern has a length
// cap (a longer one never matches, like one that does not compile), RE2 gets
// a small memory budget, and each distinct pattern is compiled once per
// process: what is kept is its answer for this machine's version text.
class PatternCache {
 public:
  static constexpr std::size_t kMaxPatternLength = 256;
  static constexpr std::int64_t kMaxProgramMemory = std::int64_t{1} << 20;

  bool matches(const std::string& pattern, const std::string& text) {
    if (pattern.size() > kMaxPatternLength) return false;
    // The zero byte marks where the pattern ends. Without it, pattern "1" with text "0.5" and
    // pattern "10" with text ".5" would share a key and so an answer.
    std::string key = pattern;
    key.push_back('\0');
    key.append(text);
    {
      // The lock is dropped before compiling, so a slow pattern does not hold up other threads.
      // Two threads may then compute the same answer, and emplace simply keeps the first.
      std::lock_guard lock(mutex_);
      if (auto it = answers_.find(key); it != answers_.end()) return it->second;
    }
    RE2::Options options;
    options.set_log_errors(false);
    options.set_max_mem(kMaxProgramMemory);
    RE2 re(pattern, options);
    // The match is unanchored: pattern 10 also matches "6.10.2", and a rule that means the start
    // of the text has to say ^10.
    bool answer = re.ok() && RE2::PartialMatch(text, re);
    std::lock_guard lock(mutex_);
    // Bounded all the same: past the limit answers are computed, not kept.
    if (answers_.size() < kLimit) answers_.emplace(std::move(key), answer);
    return answer;
  }

 private:
  static constexpr std::size_t kLimit = std::size_t{1} << 16;
  std::mutex mutex_;
  std::unordered_map<std::string, bool> answers_;
};

// A function-local static is built once, on first use, even when several threads arrive together.
PatternCache& patterns() {
  static PatternCache cache;
  return cache;
}

using detail::member;

// Each of name, version and arch narrows the rule only when it is a string, and those present must
// all hold. {"name": "osx"} fails on Linux, while {"name": 5} or a missing os object restricts
// nothing.
bool os_matches(const core::Json& rule, const platform::PlatformInfo& machine) {
  const core::Json* os = member(rule, "os");
  if (!os || !os->is_object()) return true;
  if (const auto* name = member(*os, "name"); name && name->is_string()) {
    if (name->get_ref<const std::string&>() != rule_os_name(machine.os_family)) return false;
  }
  if (const auto* version = member(*os, "version"); version && version->is_string()) {
    if (!patterns().matches(version->get_ref<const std::string&>(), os_version_text(machine.os_version))) {
      return false;
    }
  }
  if (const auto* arch = member(*os, "arch"); arch && arch->is_string()) {
    if (arch->get_ref<const std::string&>() != rule_arch_name(machine.arch)) return false;
  }
  return true;
}

// A rule matches when each feature it lists is literally true and also enabled. A feature listed
// as false makes the rule fail, whether or not that feature is enabled.
bool features_match(const core::Json& rule, std::span<const std::string> enabled) {
  const core::Json* features = member(rule, "features");
  if (!features || !features->is_object()) return true;
  for (const auto& [name, value] : features->items()) {
    if (!value.is_boolean() || !value.get<bool>()) return false;
    if (std::find(enabled.begin(), enabled.end(), name) == enabled.end()) return false;
  }
  return true;
}

}  // namespace

// The last matching rule decides. With an allow rule that has no conditions followed by a disallow
// rule for osx, Linux ends at true, while macOS goes to true and then back to false. An empty
// array allows, but a non-empty one in which no rule matches refuses.
bool rules_allow(const core::Json& rules, std::span<const std::string> features,
                 const platform::PlatformInfo& machine) {
  if (!rules.is_array()) return false;
  if (rules.empty()) return true;
  bool allowed = false;
  for (const auto& rule : rules) {
    const core::Json* action = member(rule, "action");
    // A rule without a string action is skipped and leaves the earlier decision standing.
    if (!action || !action->is_string()) continue;
    if (os_matches(rule, machine) && features_match(rule, features)) {
      allowed = action->get_ref<const std::string&>() == "allow";
    }
  }
  return allowed;
}

std::vector<std::string> collect_arguments(const core::Json& item, std::span<const std::string> features,
                                           const platform::PlatformInfo& machine) {
  if (item.is_string()) return {item.get<std::string>()};
  const core::Json* rules = member(item, "rules");
  if (!rules || !rules->is_array() || !rules_allow(*rules, features, machine)) return {};
  const core::Json* value = member(item, "value");
  if (!value) return {};
  if (value->is_string()) return {value->get<std::string>()};
  if (!value->is_array()) return {};
  std::vector<std::string> out;
  for (const auto& element : *value) {
    // One element that is not a string drops the whole item, including the strings already
    // collected, so an option is not passed on with part of its values.
    if (!element.is_string()) return {};
    out.push_back(element.get<std::string>());
  }
  return out;
}

// Keeps the order of the items, which matters because an option and its value can be separate
// items.
std::vector<std::string> build_argument_list(std::span<const core::Json> items, std::span<const std::string> features,
                                             const platform::PlatformInfo& machine) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    auto part = collect_arguments(item, features, machine);
    out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  return out;
}

}  // namespace tovel::version
