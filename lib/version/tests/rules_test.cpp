/*
 * Checks how JSON rule lists are decided for a machine and a set of enabled features, and how
 * argument items turn into strings. Tables pair JSON text with expected results, and the machines
 * come from machines.hpp. The text forms of OS version, OS name and architecture are tested
 * separately because rule conditions are written in them. The argument tests build on rule
 * decisions: an item guarded by rules adds its strings only where they allow it.
 */
#include <gtest/gtest.h>

#include "machines.hpp"
#include "tovel/core/json.hpp"
#include "tovel/version/rules.hpp"

namespace tovel::version {
namespace {

using namespace testing;

core::Json json(std::string_view text) { return core::Json::parse(text); }

// An empty list allows. Otherwise the answer starts as denied and the last rule that applies
// decides, so allow followed by disallow for osx gives true, true, false. A condition of the wrong
// JSON type, such as a numeric name, restricts nothing, while a malformed pattern keeps its rule
// from applying.
TEST(Rules, Decisions) {
  struct Case {
    const char* rules;
    std::vector<std::string> features;
    bool windows, linux, macos;
  };
  // The version rows depend on the machines' version texts: windows_x64 and macos_old start with
  // "10.", and linux_x64 is exactly "Rolling Release". Changing those machines changes the
  // expected columns.
  const Case cases[] = {
      {"[]", {}, true, true, true},
      {R"([{"action": "disallow"}])", {}, false, false, false},
      {R"([{"action": "allow"}, {"action": "disallow", "os": {"name": "osx"}}])", {}, true, true, false},
      {R"([{"action": "allow", "os": {"name": "osx"}}])", {}, false, false, true},
      // Any action other than "allow" denies; an action that is no string is no rule.
      {R"([{"action": "allow"}, {"action": "deny", "os": {"name": "linux"}}])", {}, true, false, true},
      {R"([{"action": "allow"}, {"action": 1}, {"action": "disallow", "os": {"name": "windows"}}])",
       {},
       false,
       true,
       true},
      {R"([{"action": 1}])", {}, false, false, false},
      {R"([{"action": "allow", "os": {"name": "Windows"}}])", {}, false, false, false},
      {R"([{"action": "allow", "os": {"name": 5}}])", {}, true, true, true},
      {R"([{"action": "allow", "os": "windows"}])", {}, true, true, true},
      // Version patterns are searched in the OS version text.
      {R"([{"action": "allow", "os": {"version": "^10\\."}}])", {}, true, false, true},
      {R"([{"action": "allow", "os": {"version": "0\\.190"}}])", {}, true, false, false},
      {R"([{"action": "allow", "os": {"version": "^Rolling Release$"}}])", {}, false, true, false},
      {R"([{"action": "allow"}, {"action": "disallow", "os": {"name": "osx", "version": "^10\\.5\\.\\d$"}}])",
       {},
       true,
       true,
       false},
      {R"([{"action": "allow", "os": {"version": "(unclosed"}}])", {}, false, false, false},
      {R"([{"action": "allow"}, {"action": "disallow", "os": {"version": "[bad"}}])", {}, true, true, true},
      {R"([{"action": "allow", "os": {"arch": "x64"}}])", {}, true, true, true},
      {R"([{"action": "allow", "os": {"arch": "x86"}}])", {}, false, false, false},
      // Features count only when enabled and true.
      {R"([{"action": "allow", "features": {}}])", {}, true, true, true},
      {R"([{"action": "allow", "features": {"has_custom_resolution": true}}])", {}, false, false, false},
      {R"([{"action": "allow", "features": {"has_custom_resolution": true}}])",
       {"has_custom_resolution"},
       true,
       true,
       true},
      {R"([{"action": "allow", "features": {"has_custom_resolution": false}}])",
       {"has_custom_resolution"},
       false,
       false,
       false},
      {R"([{"action": "allow", "features": {"has_custom_resolution": "true"}}])",
       {"has_custom_resolution"},
       false,
       false,
       false},
      {R"([{"action": "allow", "features": {"a": true, "b": true}}])", {"a"}, false, false, false},
      {R"([{"action": "allow", "features": {"a": true, "b": true}}])", {"b", "a"}, true, true, true},
      {R"([{"action": "allow", "features": ["a"]}])", {}, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rules);
    auto rules = json(c.rules);
    EXPECT_EQ(rules_allow(rules, c.features, windows_x64), c.windows);
    EXPECT_EQ(rules_allow(rules, c.features, linux_x64), c.linux);
    EXPECT_EQ(rules_allow(rules, c.features, macos_old), c.macos);
  }
}

// Tries both sides of the cap. At 256 characters the pattern matches and the allow rule applies;
// at 257 it counts as no match, which leaves the machine denied.
TEST(Rules, AVersionPatternPastItsLengthCapNeverMatches) {
  for (std::size_t length : {std::size_t{256}, std::size_t{257}}) {
    // Still matches any 10.x: "^10\." then optional letters.
    std::string pattern = (length - 5) % 2 ? "^10\\\\.." : "^10\\\\.";
    while (pattern.size() - 1 < length) pattern += "x?";
    // Each "x?" adds two characters, so parity picks the start: 256 is 6 plus 125 pairs, 257 is 5
    // plus 126 pairs. Any other length would miss the boundary.
    ASSERT_EQ(pattern.size() - 1, length);  // one byte more for the JSON escape
    auto rules = json(R"([{"action": "allow", "os": {"version": ")" + pattern + R"("}}])");
    EXPECT_EQ(rules_allow(rules, {}, windows_x64), length == 256) << length;
  }
}

TEST(Rules, MachineNames) {
  EXPECT_EQ(os_version_text(platform::OsVersionUnknown{}), "Unknown");
  EXPECT_EQ(os_version_text(platform::OsVersionSemantic{10, 0, 22631}), "10.0.22631");
  EXPECT_EQ(os_version_text(platform::OsVersionRolling{}), "Rolling Release");
  EXPECT_EQ(os_version_text(platform::OsVersionRolling{"2024-05-01"}), "Rolling Release (2024-05-01)");
  EXPECT_EQ(os_version_text(platform::OsVersionCustom{"trixie/sid"}), "trixie/sid");
  EXPECT_EQ(rule_arch_name(platform::Arch::Aarch64), "aarch64");
  EXPECT_EQ(rule_arch_name(platform::Arch::PowerPC64), "powerpc64");
  EXPECT_EQ(rule_os_name(platform::OsFamily::Macos), "osx");
  // The architecture name must also work inside a rule, not just as returned text.
  EXPECT_TRUE(rules_allow(json(R"([{"action": "allow", "os": {"arch": "aarch64"}}])"), {}, macos_arm));
}

// An object needs a rules array, even an empty one; without it the item yields nothing. One
// element that is no string discards the whole value, so ["--width", 5] does not leave "--width"
// behind. Placeholders such as "${w}" come back unexpanded.
TEST(Rules, ArgumentItems) {
  struct Case {
    const char* item;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {R"("--demo")", {"--demo"}},
      {R"({"value": "--demo"})", {}},
      {R"({"rules": {}, "value": "--demo"})", {}},
      {R"({"rules": [], "value": ["--width", "${w}"]})", {"--width", "${w}"}},
      {R"({"rules": [], "value": ["--width", 5]})", {}},
      {R"({"rules": [], "value": "-Xss1M"})", {"-Xss1M"}},
      {R"({"rules": [], "value": 5})", {}},
      {R"({"rules": []})", {}},
      {R"({"rules": [{"action": "allow", "os": {"arch": "x86"}}], "value": "-Xss1M"})", {}},
      {"5", {}},
      {"null", {}},
      {R"(["--a"])", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(collect_arguments(json(c.item), {}, linux_x64), c.out);
  }
  // Order is kept and values are flattened in place: on Windows "b" and "c" land between "a" and
  // "d", elsewhere the object vanishes, and 7 is skipped on both machines.
  auto items =
      json(R"(["a", {"rules": [{"action": "allow", "os": {"name": "windows"}}], "value": ["b", "c"]}, 7, "d"])");
  std::vector<core::Json> list(items.begin(), items.end());
  EXPECT_EQ(build_argument_list(list, {}, windows_x64), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(build_argument_list(list, {}, linux_x64), (std::vector<std::string>{"a", "d"}));
}

}  // namespace
}  // namespace tovel::version
