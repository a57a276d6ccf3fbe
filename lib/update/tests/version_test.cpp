// Which offered versions count as newer.

#include <gtest/gtest.h>

#include "tovel/update/version.hpp"

namespace tovel::update {
namespace {

// Checks that parsed versions sort by precedence and that malformed text gives no value. The
// ordering tests take their values from this helper, which records a failure for text that does
// not parse and then hands back a default SemVer, so the comparison still runs.
SemVer v(std::string_view text) {
  auto parsed = SemVer::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(SemVer{});
}

// Numbers compare as numbers: 0.2.0 precedes 0.10.0 and alpha.2 precedes alpha.10, where text
// order would reverse both.
TEST(SemVer, PrecedenceWithPreReleases) {
  // Each one sorts before the next.
  const char* ascending[] = {
      "0.0.9",          "0.1.0-alpha",      "0.1.0-alpha.1", "0.1.0-alpha.2",
      "0.1.0-alpha.10", "0.1.0-alpha.beta", "0.1.0-beta",    "0.1.0-beta.2",
      "0.1.0-beta.11",  "0.1.0-rc.1",       "0.1.0",         "0.1.1-alpha.1",
      "0.2.0",          "0.10.0",           "1.0.0",         "18446744073709551615.0.0",
  };
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(v(ascending[i]), v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(v(ascending[i + 1]), v(ascending[i])) << ascending[i + 1] << " > " << ascending[i];
  }
  // Build metadata plays no part.
  EXPECT_EQ(v("0.1.0-alpha.1+build.5"), v("0.1.0-alpha.1"));
  EXPECT_EQ(v("1.2.3+a"), v("1.2.3+b"));
}

TEST(SemVer, MalformedTextsAreRefused) {
  // 18446744073709551616 is 2^64, one more than the largest major number in the ascending list.
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-alpha..1", "1.2.3-01", "1.2.3+",
        "1.2.3-al_pha", " 1.2.3", "1.2.3 ", "18446744073709551616.0.0", "-1.2.3", "1.2.x"}) {
    EXPECT_FALSE(SemVer::parse(text)) << text;
  }
}

}  // namespace
}  // namespace tovel::update
