/*
 * Pins down the two forms of an account error: the JSON record, compared as compact text, and the
 * display text for the player. The cases build errors through the factory functions and compare
 * both forms literally, so a changed word or key order fails. Further tests cover the id inside a
 * not-found error and an account error nested in the record of another subsystem.
 */
#include <gtest/gtest.h>

#include "tovel/account/error.hpp"
#include "tovel/core/error_record.hpp"
#include "tovel/core/json.hpp"

namespace tovel::account {
namespace {

using Kind = AccountErrorKind;

// Compact text is compared, not a parsed value, so the order of `kind` and `message` counts as
// well.
std::string record(const AccountError& e) { return core::dump_compact(to_error_record(e)); }

TEST(AccountErrors, RecordsAndDisplayTexts) {
  struct Case {
    AccountError error;
    std::string record;
    std::string text;
  };
  std::vector<Case> cases = {
      {AccountError::of(Kind::LoginInProgress), R"({"kind":"LoginInProgress"})",
       "Another login task is already running"},
      {AccountError::io(std::make_error_code(std::errc::permission_denied)),
       R"({"kind":"Io","message":"Permission denied"})", "Permission denied"},
      {AccountError::of(Kind::InvalidBaseUrl),
       R"({"kind":"InvalidBaseUrl","message":"URL cannot be used as a base URL"})", "URL cannot be used as a base URL"},
      {AccountError::json(core::JsonError{"missing field `uuid`", 1, 14}),
       R"({"kind":"JsonParse","message":"missing field `uuid` at line 1 column 14"})",
       "missing field `uuid` at line 1 column 14"},
      {AccountError::of(Kind::ToStr), R"({"kind":"ToStr","message":"failed to convert header to a str"})",
       "failed to convert header to a str"},
      {AccountError::of(Kind::ProfileUnavailable), R"({"kind":"ProfileUnavailable"})",
       "This profile is no longer available"},
      {AccountError::with(Kind::MicrosoftResponseMissingKey, "access_token"),
       R"({"kind":"MicrosoftResponseMissingKey","message":"access_token"})", "access_token"},
      {AccountError::of(Kind::InvalidALIResponse), R"({"kind":"InvalidALIResponse"})",
       "Unable to parse yggdrasil server api location, please ask your server for help"},
      {AccountError::of(Kind::YggdrasilTextureParseError), R"({"kind":"YggdrasilTextureParseError"})",
       "Unable to parse texture"},
      {AccountError::of(Kind::DeviceCodeExpired), R"({"kind":"DeviceCodeExpired"})",
       "The device code has expired, please try again"},
      {AccountError::of(Kind::AuthorizationDeclined), R"({"kind":"AuthorizationDeclined"})",
       "The authorization was declined"},
      {AccountError::of(Kind::BadVerificationCode), R"({"kind":"BadVerificationCode"})",
       "Invalid device code, please try again"},
      {AccountError::with(Kind::Aborted, "task was cancelled"), R"({"kind":"Aborted","message":"task was cancelled"})",
       "task was cancelled"},
  };
  for (const auto& c : cases) {
    // Names the failing case by its expected record, as the expectations are shared by the whole
    // table.
    SCOPED_TRACE(c.record);
    EXPECT_EQ(record(c.error), c.record);
    EXPECT_EQ(c.error.text(), c.text);
  }
}

TEST(AccountErrors, AccountNotfoundCarriesTheBareHyphenatedUuid) {
  // Upper case without hyphens on purpose: the expected lower-case, hyphenated form then shows
  // that the id is formatted anew and not echoed.
  auto id = core::Uuid::parse("069A79F444E94726A5BEFCA90E38AAF5");
  ASSERT_TRUE(id);
  auto e = AccountError::not_found(*id);
  EXPECT_EQ(record(e), R"({"kind":"AccountNotfound","message":"069a79f4-44e9-4726-a5be-fca90e38aaf5"})");
  // The display text has a prefix that the record's message lacks, so a reader of the record gets
  // the id alone.
  EXPECT_EQ(e.text(), "Account not found: 069a79f4-44e9-4726-a5be-fca90e38aaf5");
}

TEST(AccountErrors, NestsAsTheMessageOfAnotherSubsystemsRecord) {
  // The inner record must stay an object and not become quoted text. A kind without a message has
  // no `message` key when nested either.
  auto outer = core::error_record("Account", to_error_record(AccountError::of(Kind::DeviceCodeExpired)));
  EXPECT_EQ(core::dump_compact(outer), R"({"kind":"Account","message":{"kind":"DeviceCodeExpired"}})");
  outer = core::error_record("Account", to_error_record(AccountError::with(Kind::Network, "timed out")));
  EXPECT_EQ(core::dump_compact(outer), R"({"kind":"Account","message":{"kind":"Network","message":"timed out"}})");
}

}  // namespace
}  // namespace tovel::account
