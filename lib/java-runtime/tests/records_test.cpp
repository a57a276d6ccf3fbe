/*
 * Pins down the plain records of the Java runtime library, using values built in the tests: how a
 * major version, vendor and architecture are read from free text, how version texts are ordered,
 * how runtimes are grouped, and which JSON comes out. The first tests run tables of cases and
 * print the failing input. Grouping relies on the version order checked before it, with the path
 * as the tie-breaker. JSON is mostly compared as whole text, so a renamed, added or reordered
 * field fails here.
 */
#include <gtest/gtest.h>

#include "tovel/core/json.hpp"
#include "tovel/java_runtime/error.hpp"
#include "tovel/java_runtime/java_runtime.hpp"

namespace tovel::java_runtime {
namespace {

// A leading "1." is the old numbering, so "1.8.0_392" gives 8, while "17.0.2+8" gives its first
// number, 17. Outer spaces are ignored and a "-ea" suffix ends the number, but a letter glued to
// it ("17a.0") or put before it ("v17") yields no version. "1." has nothing after the dot, and
// 99999999999 does not fit in 32 bits, so both give nullopt instead of a wrapped or partial
// number.
TEST(JavaRecords, MajorVersionOfVersionTexts) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> major;
  } cases[] = {
      {"1.8.0_392", 8},        {"17.0.2+8", 17},      {"21", 21},           {"1.8", 8},
      {" 11.0.21 ", 11},       {"22-ea", 22},         {"1.7", 7},           {"abc", std::nullopt},
      {"", std::nullopt},      {"v17", std::nullopt}, {"1.", std::nullopt}, {"99999999999", std::nullopt},
      {"17a.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_major_version(c.text), c.major) << c.text;
}

// Absent, empty and "N/A" texts all end as unknown, so callers need no separate check for a
// missing property. Architecture names match regardless of case and outer spaces, yet a mere
// fragment such as "amd" must not match.
TEST(JavaRecords, VendorAndArchitectureTables) {
  struct VendorCase {
    std::optional<std::string_view> text;
    JavaVendor vendor;
  } vendors[] = {
      {std::nullopt, JavaVendor::unknown},
      {"", JavaVendor::unknown},
      {" N/A ", JavaVendor::unknown},
      {"Oracle Corporation", JavaVendor::oracle},
      {"Eclipse Adoptium", JavaVendor::eclipse_adoptium},
      {"AdoptOpenJDK", JavaVendor::eclipse_adoptium},  // before the generic "openjdk" row
      {"Microsoft", JavaVendor::microsoft},
      {"Amazon.com Inc.", JavaVendor::amazon_corretto},
      {"Azul Systems, Inc.", JavaVendor::azul_zulu},
      {"BellSoft", JavaVendor::bellsoft_liberica},
      {"IBM Corporation", JavaVendor::semeru},
      {"SAP SE", JavaVendor::sap},
      {"Alibaba", JavaVendor::dragonwell},
      {"Red Hat, Inc.", JavaVendor::open_jdk},
      {"Debian", JavaVendor::open_jdk},
      {"Private Build", JavaVendor::unknown},
  };
  for (const auto& c : vendors) EXPECT_EQ(vendor_from_text(c.text), c.vendor) << c.text.value_or("<none>");

  struct ArchCase {
    std::optional<std::string_view> text;
    JavaArch arch;
  } arches[] = {
      {"amd64", JavaArch::x64},          {"X86_64", JavaArch::x64}, {"ia64", JavaArch::x64},
      {"i686", JavaArch::x86},           {"x86", JavaArch::x86},    {"aarch64", JavaArch::aarch64},
      {"arm64", JavaArch::aarch64},      {"armv8l", JavaArch::arm}, {"ppc64le", JavaArch::unknown},
      {std::nullopt, JavaArch::unknown}, {"x64 ", JavaArch::x64},   {"amd", JavaArch::unknown},
  };
  for (const auto& c : arches) EXPECT_EQ(arch_from_text(c.text), c.arch) << c.text.value_or("<none>");
}

// Pieces compare as numbers, so 10 beats 2 in "17.0.10" although plain text order says otherwise.
// A text with more pieces beats its own prefix, and "17.0.010" still ranks above "17.0.10", so two
// different spellings never tie in this table. Each pair is checked both ways round to keep the
// comparison antisymmetric.
TEST(JavaRecords, VersionTextsOrderPieceByPiece) {
  struct Case {
    const char* higher;
    const char* lower;
  } cases[] = {
      {"17.0.10", "17.0.2"},   {"1.8.0_392", "1.8.0_41"},      {"17.0.2+8", "17.0.2"},  {"21.0.1", "21"},
      {"17.0.2", "17.0.1+12"}, {"11.0.21-ea", "11.0.21-beta"}, {"17.0.010", "17.0.10"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(compare_version_text(c.higher, c.lower) > 0) << c.higher << " vs " << c.lower;
    EXPECT_TRUE(compare_version_text(c.lower, c.higher) < 0) << c.lower << " vs " << c.higher;
  }
  EXPECT_TRUE(compare_version_text("17.0.2", "17.0.2") == 0);
}

// Sets just the fields that grouping and sorting look at; vendor, architecture and the flags keep
// their defaults.
JavaRuntime rt(std::uint32_t major, std::string version, std::string path) {
  JavaRuntime r;
  r.major_version = major;
  r.version = std::move(version);
  r.path = std::move(path);
  return r;
}

// The input is deliberately out of order. The two 17.0.2 entries arrive as /b then /a and must
// leave as /a then /b, which shows the path deciding between equal versions.
TEST(JavaRecords, GroupsHighestMajorFirstAndKeepOrderInside) {
  auto result =
      group_java_runtimes({rt(17, "17.0.2", "/b/java"), rt(21, "21.0.1", "/c/java"), rt(17, "17.0.10", "/a/java"),
                           rt(17, "17.0.2", "/a/java"), rt(8, "1.8.0_392", "/d/java")});
  std::vector<std::string> paths;
  for (auto& r : result.runtimes) paths.push_back(r.version + "@" + r.path.string());
  EXPECT_EQ(paths, (std::vector<std::string>{"21.0.1@/c/java", "17.0.10@/a/java", "17.0.2@/a/java", "17.0.2@/b/java",
                                             "1.8.0_392@/d/java"}));
  ASSERT_EQ(result.groups.size(), 3u);
  EXPECT_EQ(result.groups[0].major_version, 21u);
  EXPECT_EQ(result.groups[1].major_version, 17u);
  EXPECT_EQ(result.groups[1].runtimes.size(), 3u);
  // Index 0 of the flat list is the single 21 runtime, so the first entry of the 17 group is index
  // 1 there. Both views must hold equal records in the same order.
  EXPECT_EQ(result.groups[1].runtimes[0], result.runtimes[1]);

  // No runtimes must still give two empty arrays, not null or missing keys.
  core::OJson empty = group_java_runtimes({});
  EXPECT_EQ(empty.dump(), R"({"runtimes":[],"groups":[]})");
}

TEST(JavaRecords, JsonFormsOfRuntimeAndErrors) {
  JavaRuntime r = rt(17, "17.0.2", "/jdk/bin/java");
  r.vendor = JavaVendor::eclipse_adoptium;
  r.arch = JavaArch::x64;
  r.is_valid = true;
  core::OJson j = r;
  // An unset java_home is written as null, so the key is present either way.
  EXPECT_EQ(j.dump(), R"({"path":"/jdk/bin/java","java_home":null,"major_version":17,"version":"17.0.2",)"
                      R"("vendor":"eclipse_adoptium","arch":"x64","is_jdk":false,"is_managed":false,"is_valid":true})");
  r.java_home = "/jdk";
  j = r;
  EXPECT_EQ(j["java_home"], "/jdk");

  // The shape of "message" depends on the kind: a string for Io and Aborted, an object with path
  // and seconds for TimedOut, and no key at all for the two kinds that carry no detail.
  struct Case {
    Error error;
    const char* record;
  } cases[] = {
      {Error::with(ErrorKind::Io, "denied"), R"({"kind":"Io","message":"denied"})"},
      {Error{ErrorKind::TimedOut, "/x/java", 10},
       R"({"kind":"TimedOut","message":{"path":"/x/java","timeout_secs":10}})"},
      {Error::with(ErrorKind::Aborted, "panicked"), R"({"kind":"Aborted","message":"panicked"})"},
      {Error::of(ErrorKind::NoSuitableJavaRuntime), R"({"kind":"NoSuitableJavaRuntime"})"},
      {Error::of(ErrorKind::NoSupportedJavaRuntime), R"({"kind":"NoSupportedJavaRuntime"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_error_record(c.error).dump(), c.record);
}

}  // namespace
}  // namespace tovel::java_runtime
