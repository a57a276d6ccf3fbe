#include <gtest/gtest.h>

#include "tovel/core/json.hpp"
#include "tovel/core/utf8.hpp"

namespace tovel::core {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Utf8, BrokenPiecesAreRefusedAndReplaced) {
  struct Case {
    std::string bytes;
    std::string repaired;  // equal to `bytes` when valid
  };
  const std::string r = kReplacement;
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF, the last code point
      {"a\xC0\xAF", "a" + r + r},               // overlong '/'
      {"\xE0\x80\xAF", r + r + r},               // overlong in three bytes
      {"\xF0\x80\x80\xAF", r + r + r + r},       // overlong in four bytes
      {"\xED\xA0\x80x", r + r + r + "x"},        // a surrogate
      {"\xF5\x80\x80\x80", r + r + r + r},       // F5 lead: past U+10FFFF
      {"\xF4\x90\x80\x80", r + r + r + r},       // U+110000
      {"\x80", r},                               // lone continuation
      {"ok\xE2\x82", "ok" + r + r},              // cut short
      {"\xFF", r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.repaired);
    EXPECT_EQ(to_valid_utf8(c.bytes), c.repaired);
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.bytes)));
    // What leaves the process is written, never thrown; files stay strict.
    OJson j = OJson::object();
    j[c.bytes] = OJson::array({c.bytes, 1});
    EXPECT_EQ(dump_lossy(j), "{\"" + c.repaired + "\":[\"" + c.repaired + "\",1]}");
    if (c.bytes != c.repaired) {
      EXPECT_THROW(dump_compact(j), OJson::type_error);
    }
  }
}

}  // namespace
}  // namespace tovel::core
