// Signatures made by the minisign tool, checked by the launcher.

#include <gtest/gtest.h>

#include "support.hpp"
#include "tovel/update/minisign.hpp"

namespace tovel::update {
namespace {

Blake2bDigest digest_of(std::string_view bytes) {
  Blake2b512 h;
  // In pieces, the way a download hands them over.
  for (std::size_t at = 0; at < bytes.size(); at += 7) h.update(bytes.substr(at, 7));
  return h.finish();
}

// Counts lines from 0 and leaves the line's own newline in place. The text must have at least
// `index` newlines: a failed find gives npos, and npos + 1 wraps to 0, the first line again.
std::string replace_line(std::string text, std::size_t index, const std::string& line) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  auto end = text.find('\n', start);
  return text.replace(start, end - start, line);
}

class Minisign : public ::testing::Test {
 protected:
  // The two key pairs are made once for the suite, and the tests only read them.
  static void SetUpTestSuite() {
    key = new test::ReleaseKey;
    other = new test::ReleaseKey;
  }
  static void TearDownTestSuite() {
    delete key;
    delete other;
  }
  static MinisignKey trusted() { return MinisignKey::parse_base64(key->pubkey_config()).value(); }
  static test::ReleaseKey* key;
  static test::ReleaseKey* other;
};
test::ReleaseKey* Minisign::key = nullptr;
test::ReleaseKey* Minisign::other = nullptr;

TEST_F(Minisign, TheBuildsKeyFormIsTheWholePublicKeyFileInBase64) {
  // 152 characters of base64 stand for 112 to 114 bytes: the comment line together with the key
  // line, not the key alone.
  EXPECT_EQ(key->pubkey_config().size(), 152u);
  auto from_file = MinisignKey::parse(key->public_file());
  ASSERT_TRUE(from_file) << from_file.error();
  EXPECT_EQ(from_file->public_key(), trusted().public_key());
  EXPECT_EQ(from_file->key_id(), trusted().key_id());

  // The last input has the right length, 2 + 8 + 32 = 42 bytes, but begins with "EE" where a key
  // begins with "Ed".
  for (const std::string& bad :
       {std::string(""), std::string("not base64!"), core::base64_encode("just one line\n"),
        core::base64_encode("untrusted comment: x\nRWQ=\n"),
        core::base64_encode("untrusted comment: x\n" + core::base64_encode(std::string(42, 'E')))}) {
    EXPECT_FALSE(MinisignKey::parse_base64(bad)) << bad;
  }
}

TEST_F(Minisign, OnlyTheSignedBytesUnderTheTrustedKeyAndCommentPass) {
  const std::string package = "new build of the launcher\n" + std::string(5000, 'x');
  const std::string good = key->sign(package);
  ASSERT_TRUE(verify_prehashed(trusted(), good, digest_of(package)));

  std::string tampered = package;
  // Byte 100 lies among the x's, so one flipped bit makes a "y" and the length stays the same.
  tampered[100] ^= 1;
  std::string comment_line = good.substr(0, good.find("\ntrusted comment: ") + 1);
  // `error` is a piece of the expected message, so a case refused by the wrong check still fails
  // the test. The three-line case searches backwards from before the final newline, which cuts off
  // the fourth line whole.
  struct Case {
    const char* name;
    std::string signature;
    std::string bytes;
    MinisignKey key;
    const char* error;
  } cases[] = {
      {"tampered package", good, tampered, trusted(), "does not match"},
      {"another key", other->sign(package), package, trusted(), "another key"},
      {"a key with the same id", good, package,
       [&] {
         // The trusted key's id in front of another key's public half.
         auto forged = MinisignKey::parse(other->public_file()).value();
         // A key is "Ed", 8 bytes of id and 32 bytes of public key. As the id equals the one in
         // the signature, the comparison of ids lets it through and only the signature check can
         // refuse it, hence "does not match" and not "another key".
         auto raw = "Ed" + std::string(reinterpret_cast<const char*>(trusted().key_id().data()), 8) +
                    std::string(reinterpret_cast<const char*>(forged.public_key().data()), 32);
         return MinisignKey::parse("untrusted comment: x\n" + core::base64_encode(raw)).value();
       }(),
       "does not match"},
      {"altered trusted comment", replace_line(good, 2, "trusted comment: timestamp:1700000000\tfile:evil"), package,
       trusted(), "trusted comment"},
      {"legacy signature", key->sign(package, "legacy", true), package, trusted(), "prehashed"},
      {"three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1), package, trusted(), "malformed"},
      {"broken global signature", replace_line(good, 3, "AAAA"), package, trusted(), "malformed"},
  };
  for (const auto& c : cases) {
    auto r = verify_prehashed(c.key, c.signature, digest_of(c.bytes));
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.name << ": " << r.error();
  }
  // Line ends written on another system change nothing.
  std::string crlf;
  // The global signature covers the text of the trusted comment, so a carriage return left at the
  // end of that line would make a good signature fail.
  for (char ch : good) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_TRUE(verify_prehashed(trusted(), crlf, digest_of(package)));
}

}  // namespace
}  // namespace tovel::update
