/*
 * Checks how the current account is read from and written to the settings document, for the
 * Microsoft, Offline and Yggdrasil kinds. Documents go through deserialize_config_toml, are
 * compared as values, and are often written again with serialize_config_toml to compare the text
 * too. The tests cover the normal written form, other notations that are accepted, documents that
 * must be refused with a given message, and timestamps above the signed 64-bit range.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "tovel/config/config_toml.hpp"
#include "tovel/core/json.hpp"

namespace tovel::config {
namespace {

using test::fixture;

using account::Account;
using account::MicrosoftAccount;
using account::OfflineAccount;
using account::YggdrasilAccount;

// Answers nullopt both for a failed read and for a document without an account. Only the first is
// reported here, so callers still compare or assert the result.
std::optional<Account> read_account(const std::string& text) {
  auto c = deserialize_config_toml(text);
  EXPECT_TRUE(c) << text << "\n" << (c ? "" : c.error().text());
  return c ? c->current_account : std::nullopt;
}

// The account tables of a written document, without the settings that follow.
std::string account_part(const Config& c) {
  auto text = serialize_config_toml(c);
  // EXPECT, not ASSERT: gtest's ASSERT macros return without a value and so can't be used in a
  // function that returns a string.
  EXPECT_TRUE(text);
  auto start = text->find("[current_account]");
  auto end = text->find("\n[appearance]");
  // The match for end begins at the blank line before [appearance], so the part keeps the newline
  // of its last account line and drops the blank one. Were [appearance] absent, end would be npos
  // and substr would take the rest of the text.
  return start == std::string::npos ? "" : text->substr(start, end - start);
}

TEST(AccountToml, EachKindRoundTripsUnchanged) {
  // The fixtures must be in exactly the form the writer produces, key order and blank lines
  // included, because the text is compared byte for byte below.
  for (const char* name : {"microsoft_account.toml", "offline_account.toml", "yggdrasil_account.toml"}) {
    std::string text = fixture(name);
    auto config = deserialize_config_toml(text);
    ASSERT_TRUE(config) << name << ": " << config.error().text();
    ASSERT_TRUE(config->current_account) << name;
    auto written = serialize_config_toml(*config);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, text) << name;
    // The JSON form carries the same account.
    auto json = deserialize_config_json(core::dump_compact(serialize_config_json(*config)));
    ASSERT_TRUE(json) << json.error().text();
    EXPECT_EQ(*json, *config) << name;
  }
  // The checks from here on look at single values, since a field lost in the same way by both
  // forms would still compare equal above. The account is copied out while the temporary config is
  // alive, which is until the end of this statement.
  auto ms = std::get<MicrosoftAccount>(*deserialize_config_toml(fixture("microsoft_account.toml"))->current_account);
  ASSERT_EQ(ms.profile.skins.size(), 2u);
  EXPECT_EQ(ms.profile.skins[1].variant, "SLIM");
  auto ygg = std::get<YggdrasilAccount>(*deserialize_config_toml(fixture("yggdrasil_account.toml"))->current_account);
  // This key holds a space and its value holds quotes, so both must pass through quoting and
  // escaping to survive.
  EXPECT_EQ(ygg.textures.at("SKIN").metadata->at("odd key"), "kept \"as is\"");
  // Metadata that is present but empty and metadata that is absent are different values; this line
  // and the next hold them apart.
  EXPECT_TRUE(ygg.textures.at("ELYTRA wing").metadata->empty());
  EXPECT_FALSE(ygg.textures.at("CAPE").metadata);
  EXPECT_FALSE((*ygg.profile.properties)[1].signature);
}

TEST(AccountToml, EmptyListsAndMapsKeepTheirPlace) {
  Config c;
  MicrosoftAccount ms;
  ms.refresh_token = "r";
  ms.minecraft_access_token = "a";
  ms.expires_at = 0;
  ms.profile.profile_name = "Steve";
  // Parsed without hyphens here, yet expected with hyphens in the text below: the written form
  // doesn't depend on how the UUID was given.
  ms.profile.uuid = *core::Uuid::parse("069a79f444e94726a5befca90e38aaf5");
  ms.profile.capes = {account::Cape{"Pan", "c", "ACTIVE", "u"}};
  c.current_account = ms;
  // The empty skins list must stand among the profile's plain keys, before the capes header.
  // Written after that header, it would belong to the cape. An expires_at of 0 is written like
  // other numbers, not left out.
  EXPECT_EQ(account_part(c),
            "[current_account]\ntype = \"Microsoft\"\n\n[current_account.data]\nrefresh_token = \"r\"\n"
            "minecraft_access_token = \"a\"\nexpires_at = 0\n\n[current_account.data.profile]\n"
            "profile_name = \"Steve\"\nuuid = \"069a79f4-44e9-4726-a5be-fca90e38aaf5\"\nskins = []\n\n"
            "[[current_account.data.profile.capes]]\nalias = \"Pan\"\nid = \"c\"\nstate = \"ACTIVE\"\nurl = \"u\"\n");
  EXPECT_EQ(read_account(*serialize_config_toml(c)), c.current_account);

  YggdrasilAccount ygg;
  ygg.api_root = "https://auth.example";
  ygg.profile.name = "Alex";
  // Makes the optional list present but empty, which must be written as properties = [] and not be
  // mistaken for a missing list.
  ygg.profile.properties.emplace();
  ygg.added_at = 18;
  c.current_account = ygg;
  // The empty textures map shows only as a bare header at the end. It has to be there, because a
  // Yggdrasil account without textures is refused on reading. Identifiers never set are written as
  // the all-zero UUID.
  EXPECT_EQ(account_part(c),
            "[current_account]\ntype = \"Yggdrasil\"\n\n[current_account.data]\napi_root = \"https://auth.example\"\n"
            "username = \"\"\naccess_token = \"\"\nclient_token = \"\"\n"
            "identifier = \"00000000-0000-0000-0000-000000000000\"\nadded_at = 18\n\n"
            "[current_account.data.profile]\nid = \"00000000-0000-0000-0000-000000000000\"\nname = \"Alex\"\n"
            "properties = []\n\n[current_account.data.textures]\n");
  EXPECT_EQ(read_account(*serialize_config_toml(c)), c.current_account);

  // Now the list is absent instead of empty: the key must be missing from the text and read back
  // as nullopt, not as an empty list.
  ygg.profile.properties.reset();
  c.current_account = ygg;
  EXPECT_EQ(account_part(c).find("properties"), std::string::npos);
  EXPECT_EQ(read_account(*serialize_config_toml(c)), c.current_account);
}

// Ends inside the data table and leaves out uuid, so a test can append further data keys directly.
// Used as it stands, it is the case of a missing uuid.
constexpr const char* kOffline = "[current_account]\ntype = \"Offline\"\n[current_account.data]\nname = \"P\"\n";

TEST(AccountToml, AcceptedForms) {
  OfflineAccount expected{"P", *core::Uuid::parse("3fa85f64-5717-4562-b3fc-2c963f66afa6"), std::nullopt};
  // Upper case, no hyphens, braces and the urn prefix must all give the same UUID as the plain
  // form in expected.
  const char* uuid_forms[] = {"3FA85F64-5717-4562-B3FC-2C963F66AFA6", "3fa85f6457174562b3fc2c963f66afa6",
                              "{3fa85f64-5717-4562-b3fc-2c963f66afa6}",
                              "urn:uuid:3fa85f64-5717-4562-b3fc-2c963f66afa6"};
  for (const char* uuid : uuid_forms) {
    auto a = read_account(std::string(kOffline) + "uuid = \"" + uuid + "\"\n");
    EXPECT_EQ(a, Account(expected)) << uuid;
  }

  const std::string forms[] = {
      // `data` before `type`, and keys the record does not have.
      "[current_account.data]\nuuid = \"3fa85f64-5717-4562-b3fc-2c963f66afa6\"\nname = \"P\"\nextra = [1, {a = 2}]\n"
      "[current_account]\ntype = \"Offline\"\nnote = \"x\"\n",
      // [kind, record], the record as an array of all its values.
      "current_account = [\"Offline\", {name = \"P\", uuid = \"3fa85f64-5717-4562-b3fc-2c963f66afa6\"}]\n",
      "[current_account]\ntype = \"Offline\"\ndata = [\"P\", \"3fa85f64-5717-4562-b3fc-2c963f66afa6\", \"s\"]\n",
      // A kind given as a table naming it.
      "[current_account]\ntype = { Offline = {} }\n[current_account.data]\nname = \"P\"\n"
      "uuid = \"3fa85f64-5717-4562-b3fc-2c963f66afa6\"\n",
  };
  // The optional third value is not compared, because the form with data as an array carries one
  // and the others don't.
  for (const auto& text : forms) {
    auto a = read_account(text);
    ASSERT_TRUE(a) << text;
    auto offline = std::get<OfflineAccount>(*a);
    EXPECT_EQ(offline.name, "P");
    EXPECT_EQ(offline.uuid, expected.uuid);
    // Written back in the table form.
    Config c;
    c.current_account = *a;
    // rfind with position 0 can match only at the start, so this is a prefix test. The prefix
    // stops after name, as what follows differs between the forms.
    EXPECT_EQ(
        account_part(c).rfind("[current_account]\ntype = \"Offline\"\n\n[current_account.data]\nname = \"P\"\n", 0), 0u)
        << account_part(c);
  }

  // The hexadecimal number is 2^63 - 1, the largest signed 64-bit value, and must read the same as
  // its decimal form.
  auto big = read_account(
      "[current_account]\ntype = \"Microsoft\"\n[current_account.data]\nrefresh_token = \"r\"\n"
      "minecraft_access_token = \"a\"\nexpires_at = 0x7fffffffffffffff\n[current_account.data.profile]\n"
      "profile_name = \"S\"\nuuid = \"069a79f4-44e9-4726-a5be-fca90e38aaf5\"\nskins = []\ncapes = []\n");
  ASSERT_TRUE(big);
  EXPECT_EQ(std::get<MicrosoftAccount>(*big).expires_at, 9223372036854775807ull);
}

TEST(AccountToml, RefusedForms) {
  // The pieces below are joined in document order. ms_head ends inside the data table so that
  // expires_at can follow it; ms_profile opens a new table, so expires_at must come before it,
  // while skins and capes come after.
  const std::string uuid = "uuid = \"3fa85f64-5717-4562-b3fc-2c963f66afa6\"\n";
  const std::string ms_head =
      "[current_account]\ntype = \"Microsoft\"\n[current_account.data]\nrefresh_token = \"r\"\n"
      "minecraft_access_token = \"a\"\n";
  const std::string ms_profile = "[current_account.data.profile]\nprofile_name = \"S\"\n" + uuid;
  // The message is only a part of the expected error text, so the wording around it may change
  // without breaking the case.
  struct Case {
    std::string text;
    const char* message;
  };
  // Kind names are matched by case, so offline is unknown. A record given as an array needs its
  // optional value too: two of three values are an invalid length. For expires_at,
  // 18446744073709551616 is 2^64, one more than 64 bits can hold, and gets another message than
  // -1, which is a readable integer outside the field's range.
  const Case cases[] = {
      {"[current_account]\ntype = \"offline\"\n[current_account.data]\nname = \"P\"\n" + uuid, "unknown variant"},
      {"[current_account]\ntype = \"Offline\"\n", "missing field `data`"},
      {"[current_account.data]\nname = \"P\"\n" + uuid, "missing field `type`"},
      {"[current_account]\nkind = \"Offline\"\n", "missing field `type`"},
      {std::string(kOffline), "missing field `uuid`"},
      {std::string(kOffline) + "uuid = \"not-a-uuid\"\n", "UUID"},
      {std::string(kOffline) + uuid + "skin = 5\n", "invalid type"},
      {"[current_account]\ntype = \"Offline\"\ndata = [\"P\", \"3fa85f64-5717-4562-b3fc-2c963f66afa6\"]\n",
       "invalid length"},
      {"current_account = [\"Offline\"]\n", "invalid length"},
      {"current_account = 1979-05-27T07:32:00Z\n", "invalid type"},
      {"current_account = true\n", "invalid type"},
      {ms_head + "expires_at = -1\n" + ms_profile + "skins = []\ncapes = []\n", "invalid value"},
      {ms_head + "expires_at = 18446744073709551616\n" + ms_profile + "skins = []\ncapes = []\n",
       "not representable in 64 bits"},
      {ms_head + "expires_at = 1.5\n" + ms_profile + "skins = []\ncapes = []\n", "invalid type"},
      {ms_head + "expires_at = \"5\"\n" + ms_profile + "skins = []\ncapes = []\n", "invalid type"},
      {ms_head + "expires_at = 5\n" + ms_profile + "capes = []\n", "missing field `skins`"},
      {ms_head + "expires_at = 5\n" + ms_profile + "skins = {}\ncapes = []\n", "invalid type"},
      {ms_head + "expires_at = 5\n" + ms_profile +
           "capes = []\n[[current_account.data.profile.skins]]\nstate = \"A\"\n",
       "missing field `id`"},
      {"[current_account]\ntype = \"Yggdrasil\"\n[current_account.data]\napi_root = \"a\"\nusername = \"u\"\n"
       "access_token = \"t\"\nclient_token = \"c\"\nidentifier = \"3fa85f64-5717-4562-b3fc-2c963f66afa6\"\n"
       "added_at = 1\n[current_account.data.profile]\nid = \"3fa85f64-5717-4562-b3fc-2c963f66afa6\"\nname = \"A\"\n",
       "missing field `textures`"},
  };
  for (const auto& c : cases) {
    auto config = deserialize_config_toml(c.text);
    // Must stop the test here, because error() may not be called on a result that holds a value.
    ASSERT_FALSE(config) << c.text;
    EXPECT_NE(config.error().message.find(c.message), std::string::npos)
        << c.text << "\ngot: " << config.error().text();
  }
}

// Sign-in saturates `expires_at` at the largest u64 for a huge lifetime, so
// such a value can come from a service's answer alone.
TEST(AccountToml, ExpiryAboveTheSignedRangeIsKept) {
  // The values go in by position: refresh token, access token, expiry, then the profile with its
  // name, UUID and two empty lists. Reordering the struct's fields would break this line.
  MicrosoftAccount m{"r", "a", UINT64_MAX, {"S", *core::Uuid::parse("069a79f4-44e9-4726-a5be-fca90e38aaf5"), {}, {}}};
  YggdrasilAccount y;
  // 2^63, one above the largest signed value; together with UINT64_MAX above, it covers both ends
  // of the unsigned-only range.
  y.added_at = 9223372036854775808ull;
  for (const Account& account : {Account(m), Account(y)}) {
    Config c;
    c.current_account = account;
    auto text = serialize_config_toml(c);
    ASSERT_TRUE(text);
    auto back = deserialize_config_toml(*text);
    ASSERT_TRUE(back) << back.error().text() << "\n" << *text;
    EXPECT_EQ(back->current_account, account);
  }
  // The round trip alone would also pass if the number were written in another notation, so the
  // decimal digits are checked in the text.
  EXPECT_NE(account_part(Config{.current_account = Account(m)}).find("expires_at = 18446744073709551615\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tovel::config
