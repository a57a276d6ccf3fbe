/*
 * Checks that TOML integers from 2^63 to 2^64-1, above what a signed 64-bit value holds, can be
 * read. Each document goes through parse_toml, and its numbers are then fetched from the resulting
 * tree with read_toml_uint. The tests cover where such integers may stand, which look-alike text
 * must stay untouched, that errors still name the right line, and that a document with many of
 * them is read quickly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "tovel/config/toml_reader.hpp"

namespace tovel::config {
namespace {

constexpr std::uint64_t kMax = UINT64_MAX;
// 2^63, the smallest value that no longer fits a signed 64-bit integer.
constexpr std::uint64_t kHalf = 9223372036854775808ull;

// One value to look up in a parsed document. `path` uses toml++'s path syntax, with dots for keys
// and brackets for indexes; `text` is not looked at when `number` is set.
struct Expect {
  std::string path;
  std::optional<std::uint64_t> number;  // else the text below
  std::string text;
};

void check(const toml::table& table, const Expect& e) {
  SCOPED_TRACE(e.path);
  auto node = table.at_path(e.path);
  // Stops here when the path leads nowhere, since the node is dereferenced below. The ASSERT
  // leaves just this function, so the caller goes on with its next expectation.
  ASSERT_TRUE(node.node());
  if (e.number) {
    // With kMax as the limit the whole unsigned range is accepted.
    auto read = read_toml_uint(*node.node(), kMax, "u64");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, *e.number);
  } else {
    ASSERT_TRUE(node.is_string());
    EXPECT_EQ(node.as_string()->get(), e.text);
  }
}

// Integers above the signed range are read wherever TOML puts a value, and
// text that only looks like one (a key, a string, a comment) stays as written.
TEST(TomlReader, WideIntegersAreReadInValuePlacesOnly) {
  struct Case {
    const char* name;
    std::string doc;
    std::vector<Expect> expect;
  };
  // The spellings all reach the same few values: `0b1` followed by 63 zeros is 2^63, and the octal
  // 1 followed by 21 sevens is 64 one-bits, thus kMax. Indexes count every element, so in `a` the
  // date is 0 and the wide integer 1. In the last document, a closing run of four quotes gives its
  // first quote to the text: `'''x''''` reads as `x'`.
  const Case cases[] = {
      {"keys, strings and comments",
       "18446744073709551615 = 18446744073709551615\n"
       "\"9223372036854775808\" = \"9223372036854775808\"\n"
       "s = 'x = 18446744073709551615'\n"
       "m = \"\"\"\n"
       "y = 18446744073709551615 \"\"\n"
       "z = [18446744073709551615]\"\"\"\n"
       "n = 0xFFFF_FFFF_FFFF_FFFF # = 18446744073709551615\n"
       "# q = 18446744073709551615\n",
       {{"18446744073709551615", kMax, ""},
        {"9223372036854775808", std::nullopt, "9223372036854775808"},
        {"s", std::nullopt, "x = 18446744073709551615"},
        {"m", std::nullopt, "y = 18446744073709551615 \"\"\nz = [18446744073709551615]"},
        {"n", kMax, ""}}},
      {"arrays and inline tables over several lines",
       "[launch.extra]\n"
       "a = [ 1979-05-27 07:32:00Z, 18446744073709551615, # one, 2\n"
       "  [ 9223372036854775808 ], { k = 0o1777777777777777777777, w.x = \"}\" , y = [] }, ]\n"
       "[[list]]\n"
       "v = +9_223_372_036_854_775_809\n"
       "[[list]]\n"
       "v = { inner = { deep = 0b1" +
           std::string(63, '0') + " } }\n",
       {{"launch.extra.a[1]", kMax, ""},
        {"launch.extra.a[2][0]", kHalf, ""},
        {"launch.extra.a[3].k", kMax, ""},
        {"launch.extra.a[3].w.x", std::nullopt, "}"},
        {"list[0].v", kHalf + 1, ""},
        {"list[1].v.inner.deep", kHalf, ""}}},
      {"a byte-order mark, CRLF, tabs and characters of several bytes before the value",
       "\xEF\xBB\xBFv = 18446744073709551614\r\nname = \"\u00e9\u00e9\"\r\n\tw =\t18446744073709551615\r\n"
       "x = [\"\u00e9\u00e9\", 9223372036854775808]\r\n",
       {{"v", kMax - 1, ""}, {"w", kMax, ""}, {"x[1]", kHalf, ""}, {"name", std::nullopt, "\u00e9\u00e9"}}},
      {"quotes that close multi-line strings late",
       "t = \"\"\"a\\\"\"\"b\"\"\"\"\nu = 18446744073709551615\n"
       "l = '''x''''\nv = 9223372036854775808\n"
       "e = \"\\\\\"\nf = 18446744073709551614\n",
       {{"t", std::nullopt, "a\"\"\"b\""},
        {"u", kMax, ""},
        {"l", std::nullopt, "x'"},
        {"v", kHalf, ""},
        {"e", std::nullopt, "\\"},
        {"f", kMax - 1, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto table = parse_toml(c.doc);
    ASSERT_TRUE(table) << table.error().text();
    for (const auto& e : c.expect) check(*table, e);
  }
}

// Broken documents answer toml++'s own message at the place it names, however
// many wide integers come before.
TEST(TomlReader, ErrorsKeepTheirPlaceBehindWideIntegers) {
  struct Case {
    std::string doc;
    std::size_t line;
    std::string message;
  };
  const Case cases[] = {
      {"a = 18446744073709551615\nb = 18446744073709551616\n", 2, "not representable in 64 bits"},
      {"a = 18446744073709551615\nb = -9223372036854775809\n", 2, "not representable in 64 bits"},
      {"18446744073709551615 = 1\na = 18446744073709551615\n18446744073709551615 = 2\n", 3, "redefine"},
      {"a = [18446744073709551615,\n  9223372036854775808\nb = 1\n", 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    auto table = parse_toml(c.doc);
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error().line, c.line) << table.error().text();
    // An empty expected message is found in any text, so that case checks the line alone.
    EXPECT_NE(table.error().message.find(c.message), std::string::npos) << table.error().text();
  }
}

// Each wide integer once cost a parse of the whole text: at this size that
// would take the better part of an hour, and one pass takes moments.
TEST(TomlReader, ManyWideIntegersAreReadInOnePass) {
  // The document holds twice this many wide integers: 25,000 decimal values under keys of their
  // own and 25,000 hexadecimal ones in a single array.
  constexpr int kCount = 25000;
  std::string doc;
  std::string array = "all = [\n";
  for (int i = 0; i < kCount; ++i) {
    // Counting down from kMax and up from kHalf keeps every number above the signed range and
    // distinct, so a value put in the wrong place would be noticed.
    doc += fmt::format("k{} = {}\n", i, kMax - static_cast<std::uint64_t>(i));
    array += fmt::format("  0x{:x},\n", kHalf + static_cast<std::uint64_t>(i));
  }
  // The array follows the keys at the top level; the comma after its last element is allowed by
  // TOML.
  doc += array + "]\n";
  auto table = parse_toml(doc);
  ASSERT_TRUE(table) << table.error().text();
  const auto* all = (*table)["all"].as_array();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    auto key = read_toml_uint(*(*table)[fmt::format("k{}", i)].node(), kMax, "u64");
    auto element = read_toml_uint(*all->get(static_cast<std::size_t>(i)), kMax, "u64");
    // ASSERT rather than EXPECT, so that a fault ends the test at the first bad index instead of
    // reporting thousands.
    ASSERT_TRUE(key && element) << i;
    ASSERT_EQ(*key, kMax - static_cast<std::uint64_t>(i));
    ASSERT_EQ(*element, kHalf + static_cast<std::uint64_t>(i));
  }
}

}  // namespace
}  // namespace tovel::config
