/*
 * Checks the small text helpers: UUIDs, Base64, URLs and form encoding, error records, UTF-8
 * repair and the memory report. Most tests run a table of inputs through one helper and compare
 * with exact text, including the inputs it must refuse. The helpers are independent of each other
 * except where JSON output meets UTF-8: there dump_lossy has to agree with utf8_lossy. No test
 * depends on another or on the order in which they run.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tovel/core/base64.hpp"
#include "tovel/core/error_record.hpp"
#include "tovel/core/json.hpp"
#include "tovel/core/meminfo.hpp"
#include "tovel/core/url.hpp"
#include "tovel/core/utf8.hpp"
#include "tovel/core/uuid.hpp"

namespace tovel::core {
namespace {

TEST(Uuid, ReadsEveryUsualFormAndWritesOne) {
  const char* forms[] = {"abf81fe9-9f0d-4948-a909-7721a8198ac4", "ABF81FE99F0D4948A9097721A8198AC4",
                         "{abf81fe9-9f0d-4948-a909-7721a8198ac4}", "urn:uuid:abf81fe9-9f0d-4948-a909-7721a8198ac4",
                         "abf81fe99f0d4948a9097721a8198ac4"};
  for (const char* f : forms) {
    auto id = Uuid::parse(f);
    ASSERT_TRUE(id) << f;
    EXPECT_EQ(id->hyphenated(), "abf81fe9-9f0d-4948-a909-7721a8198ac4");
    EXPECT_EQ(id->simple(), "abf81fe99f0d4948a9097721a8198ac4");
  }
  // In turn: empty, one digit short, a letter where a hyphen belongs, and a digit that is not
  // hexadecimal.
  for (const char* bad : {"", "abf81fe9-9f0d-4948-a909-7721a8198ac", "abf81fe9x9f0d-4948-a909-7721a8198ac4",
                          "gbf81fe99f0d4948a9097721a8198ac4"}) {
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
  }
  auto a = Uuid::random_v4();
  EXPECT_NE(a, Uuid::random_v4());
  // Eight digits, a hyphen, four digits and a hyphen come before index 14, which is therefore the
  // version digit.
  EXPECT_EQ(a.hyphenated()[14], '4');
}

TEST(Base64, PaddedAndUnpaddedForms) {
  struct Case {
    std::string raw, padded, unpadded;
  };
  // Three bytes fill four digits exactly; one byte needs two digits and two bytes need three, with
  // "=" filling up to four. The last row holds a NUL, so its length of 5 is given.
  const Case cases[] = {{"", "", ""},
                        {"f", "Zg==", "Zg"},
                        {"fo", "Zm8=", "Zm8"},
                        {"foo", "Zm9v", "Zm9v"},
                        {std::string("\x89PNG\0", 5), "iVBORwA=", "iVBORwA"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.raw), c.padded);
    EXPECT_EQ(base64_encode(c.raw, Base64Padding::Unpadded), c.unpadded);
    EXPECT_EQ(base64_decode(c.padded, Base64Padding::Padded), c.raw);
    EXPECT_EQ(base64_decode(c.unpadded, Base64Padding::Unpadded), c.raw);
    EXPECT_EQ(base64_decode_any(c.unpadded), c.raw);
    EXPECT_EQ(base64_decode_any(c.padded), c.raw);
  }
  EXPECT_FALSE(base64_decode("Zg", Base64Padding::Padded));
  EXPECT_FALSE(base64_decode("Zg==", Base64Padding::Unpadded));
  // "Zg" holds the 8 bits of "f" and 4 spare zero bits. "h" is one above "g" and sets the lowest
  // spare bit, so accepting it would give the same byte two spellings.
  EXPECT_FALSE(base64_decode("Zh==", Base64Padding::Padded));  // spare bits set
  EXPECT_FALSE(base64_decode("Z!==", Base64Padding::Padded));
  EXPECT_FALSE(base64_decode("Z=g=", Base64Padding::Padded));
  EXPECT_FALSE(base64_decode("Zg==Zg==", Base64Padding::Padded));
  EXPECT_FALSE(base64_decode("Zm9vY", Base64Padding::Unpadded));  // a lone sixth of a byte
  EXPECT_FALSE(base64_decode("Zm9v\n", Base64Padding::Unpadded));
}

TEST(Url, ReadsAddressesAsTheTransferDoes) {
  struct Case {
    const char* input;
    const char* read;  // "scheme host port path", or the error text
  };
  // A "-" stands for a URL that gives no port; the scheme's default is not filled in. Opaque forms
  // such as mailto have an empty host, hence the two spaces. In 0x7f.1 the first number is the top
  // byte, 127, and the last one fills the other three, which gives 127.0.0.1.
  const Case cases[] = {
      {"HTTPS://Auth.Example.com:8443/api/?x=1#f", "https auth.example.com 8443 /api/"},
      {"http://h", "http h - /"},
      {"http://[::1]:80/a", "http [::1] 80 /a"},
      {"tovel-launcher://import/pack?id=1", "tovel-launcher import - /pack"},
      {"mailto:a@b.c", "mailto  - a@b.c"},
      {"tel:+49-30-1234", "tel  - +49-30-1234"},
      // Forms on which a hand-written reader and the transfer used to differ.
      {"https://user@good.example@evil.example/", "invalid domain character"},
      {"http://a:80:80/", "invalid port number"},
      {"http:/example.com/", "http example.com - /"},
      {"http://0x7f.1/", "http 127.0.0.1 - /"},
      {"http:example.com", "unsupported number of slashes following scheme"},
      {"", "relative URL without a base"},
      {"/relative", "relative URL without a base"},
      {"1http://h", "relative URL without a base"},
      {"http://", "empty host"},
      {"http://h:99999/", "invalid port number"},
      {"http://h/a b", "invalid URL character"},
      {"http://h/?a\x01", "invalid URL character"},
      {"mailto:a b", "invalid URL character"},
      {"http://[::1/", "invalid IPv6 address"},
  };
  for (const auto& c : cases) {
    auto u = Url::parse(c.input);
    // A parsed URL and a failure are both turned into text, so one column of the table can hold
    // either.
    std::string read =
        u ? fmt::format("{} {} {} {}", u->scheme(), u->host(), u->port() ? std::to_string(*u->port()) : "-", u->path())
          : u.error().message;
    EXPECT_EQ(read, c.read) << c.input;
  }
}

TEST(Url, AddsSegmentsAndQueryPairs) {
  auto u = Url::parse("HTTPS://Auth.Example.com:8443/api/yggdrasil/?x=1#f");
  ASSERT_TRUE(u);
  // The "." and ".." segments are dropped instead of walking the path, and the slash in "a b/c" is
  // escaped so that it stays one segment. The slash that already ends the path is not doubled.
  ASSERT_TRUE(u->push_segments({"authserver", ".", "a b/c", ".."}));
  // libcurl writes percent escapes in lower case; they mean the same.
  EXPECT_EQ(u->str(), "https://auth.example.com:8443/api/yggdrasil/authserver/a%20b%2fc?x=1#f");
  u->append_query_pair("k", "a&b c");
  // In a query pair "&" must be escaped, or it would begin another pair; a space becomes "+",
  // unlike in a path.
  EXPECT_EQ(u->query(), "x=1&k=a%26b+c");

  auto bare = Url::parse("http://h");
  ASSERT_TRUE(bare);
  bare->push_segments({"x"});
  EXPECT_EQ(bare->str(), "http://h/x");

  auto mail = Url::parse("mailto:a@b.c");
  ASSERT_TRUE(mail);
  EXPECT_TRUE(mail->cannot_be_a_base());
  // An address without a path of segments has nowhere to put one, so the call fails and the text
  // stays as it was.
  EXPECT_FALSE(mail->push_segments({"x"}));
  EXPECT_EQ(mail->str(), "mailto:a@b.c");

  EXPECT_EQ(form_body({{"scope", "XboxLive.signin offline_access"}, {"k", "a&b=c"}}),
            "scope=XboxLive.signin+offline_access&k=a%26b%3Dc");
  // Form encoding keeps "*", "-", "." and "_" but escapes "~", and it works byte by byte, so é
  // becomes two escapes.
  EXPECT_EQ(form_encode("*-._~ %\xc3\xa9"), "*-._%7E+%25%C3%A9");
}

TEST(ErrorRecord, KindAloneOrWithMessage) {
  EXPECT_EQ(dump_compact(error_record("Aborted")), R"({"kind":"Aborted"})");
  // The message may itself be a record, which nests the cause inside the outer kind.
  EXPECT_EQ(dump_compact(error_record("AccountError", error_record("Network", "timed out"))),
            R"({"kind":"AccountError","message":{"kind":"Network","message":"timed out"}})");
}

TEST(Utf8, InvalidSequencesAreFoundAndReplacedOneByteAtATime) {
  struct Case {
    std::string text;
    bool valid;
    std::string lossy;
  };
  // Every byte that belongs to no valid sequence becomes one U+FFFD, written EF BF BD. The three
  // bytes of an encoded surrogate thus give three replacements, and the two left of a sequence cut
  // short give two.
  const Case cases[] = {
      {"plain", true, "plain"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF"
       "z",
       false,
       "a\xEF\xBF\xBD"
       "z"},
      {"\xC3", false, "\xEF\xBF\xBD"},                                                  // cut short
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"\xF5\x80\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // F5 lead byte
      {"\x80x", false,
       "\xEF\xBF\xBD"
       "x"},                                                  // lone continuation
      {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},         // U+10FFFF, the last code point
      {"end\xE2\x82", false, "end\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut short at the end
      {std::string("nul\0ok", 6), true, std::string("nul\0ok", 6)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
    EXPECT_EQ(utf8_lossy(c.text), c.lossy) << c.text;
    // What leaves the process is written with the same replacement, keys included, never thrown;
    // files stay strict.
    auto record = [](const std::string& text) {
      // The text serves as key and as value, so both places are checked for replacement.
      OJson j = OJson::object();
      j[text] = OJson::array({text, 1});
      return j;
    };
    EXPECT_EQ(dump_lossy(record(c.text)), dump_compact(record(c.lossy))) << c.text;
    if (!c.valid) {
      EXPECT_THROW(dump_compact(record(c.text)), OJson::type_error) << c.text;
    }
  }
}

// The report's lines are "Key:   value kB"; lines without a unit (HugePages_Total) or with
// another word where the number stands are passed over, and a kernel without MemAvailable says so.
TEST(MemoryInfo, ReadsTheKnownFieldsInBytes) {
  // WritebackTmp must not be taken for Writeback, so names have to match whole. The last line has
  // no line end.
  const auto info = parse_memory_info(
      "MemTotal:       24534116 kB\n"
      "MemFree:        17925828 kB\n"
      "MemAvailable:   20211144 kB\n"
      "Dirty:            725480 kB\n"
      "Writeback:            12 kB\n"
      "WritebackTmp:     999999 kB\n"
      "HugePages_Total:       0\n"
      "Hugepagesize:       2048 kB");
  ASSERT_TRUE(info.available);
  // The report counts in units of 1024 bytes: 20211144 kB are 20696211456 bytes.
  EXPECT_EQ(*info.available, 20211144ull * 1024);
  EXPECT_EQ(info.free, 17925828ull * 1024);
  EXPECT_EQ(info.dirty, 725480ull * 1024);
  EXPECT_EQ(info.writeback, 12ull * 1024);

  // "lots" is no number and "MB" is not the expected unit, so available stays empty and dirty
  // stays 0. The space after the colon is not required: "Writeback:3 kB" gives 3072.
  const auto old = parse_memory_info("MemFree: 100 kB\nMemAvailable: lots kB\nDirty: 7 MB\nWriteback:3 kB\n");
  EXPECT_FALSE(old.available);
  EXPECT_EQ(old.free, 100u * 1024);
  EXPECT_EQ(old.dirty, 0u);
  EXPECT_EQ(old.writeback, 3u * 1024);
}

}  // namespace
}  // namespace tovel::core
