/*
 * Checks how account records are read from and written to JSON, by parsing literal text into a
 * record and comparing the compact text it writes back. Input may vary in member order, UUID form
 * or use of arrays, but output has one fixed form, so most expectations are exact strings. The
 * helpers read, write and read_error carry nearly every test, with refused input gathered in one
 * table. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <limits>

#include "tovel/account/account.hpp"
#include "tovel/core/json.hpp"

namespace tovel::account {
namespace {

using core::dump_compact;
using core::OJson;
using core::parse_json;

// The form every UUID is written in, whichever form was read.
constexpr const char* kUuid = "069a79f4-44e9-4726-a5be-fca90e38aaf5";

// Goes through OJson, which keeps members in the order they were added. The exact strings expected
// below depend on that order.
template <class T>
std::string write(const T& v) {
  OJson j = v;
  return dump_compact(j);
}

// A parse failure is recorded but does not stop the test: a default T is returned, so later
// comparisons may fail as well. The error text is fetched only on failure, since a successful
// result holds no error.
template <class T>
T read(std::string_view text) {
  auto v = parse_json<T>(text);
  EXPECT_TRUE(v.has_value()) << (v ? "" : v.error().text());
  return v ? *v : T{};
}

// Returns the message of an expected failure. If the text parses after all, the failure is
// recorded and the empty result also fails any search for a message part.
template <class T>
std::string read_error(std::string_view text) {
  auto v = parse_json<T>(text);
  EXPECT_FALSE(v.has_value());
  return v ? "" : v.error().message;
}

// The input lists its members in a different order from the output and gives the skin an unknown
// member, "extra", which is ignored on reading and absent from the result.
TEST(AccountRecords, MicrosoftAccountIsWrittenInDeclarationOrderWithHyphenatedUuid) {
  // Upper case without hyphens, as the game services might send it.
  auto a = read<MicrosoftAccount>(R"({
    "profile": {"capes": [{"url": "u", "state": "ACTIVE", "id": "c1", "alias": "Migrator"}],
                "skins": [{"variant": "CLASSIC", "url": "s", "textureKey": "k", "state": "ACTIVE", "id": "s1",
                           "extra": [1, {"x": 2}]}],
                "uuid": "069A79F444E94726A5BEFCA90E38AAF5", "profile_name": "Notch"},
    "expires_at": 1700000000, "minecraft_access_token": "mc", "refresh_token": "rt"})");
  EXPECT_EQ(write(a), std::string(R"({"refresh_token":"rt","minecraft_access_token":"mc","expires_at":1700000000,)"
                                  R"("profile":{"profile_name":"Notch","uuid":")") +
                          kUuid +
                          R"(","skins":[{"id":"s1","state":"ACTIVE","textureKey":"k","url":"s","variant":"CLASSIC"}],)"
                          R"("capes":[{"alias":"Migrator","id":"c1","state":"ACTIVE","url":"u"}]}})");
  // Reading the written text must give an equal record, so writing loses nothing the record holds.
  EXPECT_EQ(read<MicrosoftAccount>(write(a)), a);
}

// The three inputs differ in UUID form (braced upper case, URN, no hyphens), in whether skin is
// absent or null, and in object against positional array. All must write the same text.
TEST(AccountRecords, OfflineAccountWritesAbsentSkinAsNull) {
  for (auto text : {R"({"name":"Steve","uuid":"{069A79F4-44E9-4726-A5BE-FCA90E38AAF5}"})",
                    R"({"name":"Steve","uuid":"urn:uuid:069a79f4-44e9-4726-a5be-fca90e38aaf5","skin":null})",
                    R"(["Steve","069a79f444e94726a5befca90e38aaf5",null])"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(write(read<OfflineAccount>(text)),
              std::string(R"({"name":"Steve","uuid":")") + kUuid + R"(","skin":null})");
  }
}

// Absent optional values are written as explicit null instead of being left out: properties in the
// first profile, signature in the second.
TEST(AccountRecords, GameProfileAndPropertiesWriteNullForAbsentValues) {
  auto p = read<GameProfile>(R"({"id":"069a79f444e94726a5befca90e38aaf5","name":"Alex"})");
  EXPECT_EQ(write(p), std::string(R"({"id":")") + kUuid + R"(","name":"Alex","properties":null})");
  p = read<GameProfile>(R"({"id":")" + std::string(kUuid) +
                        R"(","name":"Alex","properties":[{"value":"dGV4","name":"textures"}]})");
  EXPECT_EQ(write(p), std::string(R"({"id":")") + kUuid +
                          R"(","name":"Alex","properties":[{"name":"textures","value":"dGV4","signature":null}]})");
}

TEST(AccountRecords, YggdrasilAccountWithAndWithoutTextures) {
  // Ends with a comma so that each case can append its own textures and added_at. It is already in
  // output order with properties null, so it can be compared directly with what is written.
  std::string head = std::string(R"({"api_root":"https://auth.example/api/yggdrasil","username":"u@example.com",)"
                                 R"("access_token":"at","client_token":"ct","identifier":")") +
                     kUuid + R"(","profile":{"id":")" + kUuid + R"(","name":"Alex","properties":null},)";
  auto empty = read<YggdrasilAccount>(head + R"("textures":{},"added_at":1712345678901})");
  EXPECT_TRUE(empty.textures.empty());
  EXPECT_EQ(write(empty), head + R"("textures":{},"added_at":1712345678901})");

  auto full = read<YggdrasilAccount>(
      head + R"("textures":{"SKIN":{"url":"data:image/png;base64,AA","metadata":{"model":"slim"}},)"
             R"("CAPE":{"url":"c"}},"added_at":1})");
  ASSERT_EQ(full.textures.size(), 2u);
  EXPECT_EQ(full.textures["SKIN"].metadata->at("model"), "slim");
  EXPECT_FALSE(full.textures["CAPE"].metadata.has_value());
  // Compares records rather than text, since the input leaves out CAPE's metadata while the output
  // writes it as null.
  EXPECT_EQ(read<YggdrasilAccount>(write(full)), full);
  OJson cape = full.textures["CAPE"];
  EXPECT_EQ(dump_compact(cape), R"({"url":"c","metadata":null})");
}

TEST(AccountRecords, AccountIsAdjacentlyTaggedInEitherMemberOrder) {
  std::string data = std::string(R"({"name":"Steve","uuid":")") + kUuid + R"(","skin":null})";
  std::string expected = R"({"type":"Offline","data":)" + data + "}";
  // When data comes before type, its contents can be interpreted only once the kind is known, so
  // both orders are tried. Unknown members around them are skipped, and a two-element array of
  // kind and data is also accepted.
  for (const auto& text :
       {R"({"type":"Offline","data":)" + data + "}", R"({"data":)" + data + R"(,"type":"Offline"})",
        R"({"x":[1],"data":)" + data + R"(,"other":{},"type":"Offline"})", R"(["Offline",)" + data + "]"}) {
    SCOPED_TRACE(text);
    auto a = read<Account>(text);
    EXPECT_EQ(account_kind(a), AccountKind::Offline);
    EXPECT_EQ(write(a), expected);
  }
  // Two levels are checked: parsing null succeeds, and the optional it yields is empty.
  auto none = parse_json<std::optional<Account>>("null");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  OJson null_account = std::optional<Account>{};
  EXPECT_TRUE(null_account.is_null());
}

TEST(AccountRecords, RefusedForms) {
  // A valid offline account, as skin may be absent. Cases that wrap it therefore fail because of
  // the wrapper, not the data.
  std::string off = std::string(R"({"name":"Steve","uuid":")") + kUuid + R"("})";
  std::string skin = R"({"id":"s","state":"A","url":"u","variant":"v"})";
  // Stops right after the expires_at colon, so each case supplies just the number and the closing
  // brace.
  std::string ms_head = std::string(R"({"refresh_token":"r","minecraft_access_token":"m","profile":)") +
                        R"({"profile_name":"N","uuid":")" + kUuid + R"(","skins":[],"capes":[]},"expires_at":)";
  // The function pointer holds one instantiation of read_error, which lets a single table cover
  // different record types.
  struct Case {
    std::string what;
    std::string (*read)(std::string_view);
    std::string text;
    std::string message_part;
  };
  // Each row breaks one rule and names the part of the message that identifies it, so a refusal
  // for another reason still fails. In "bad data after type", for example, the data has only a
  // name, and the error names the missing uuid rather than the wrapper.
  std::vector<Case> cases = {
      {"lower-case kind", read_error<Account>, R"({"type":"offline","data":)" + off + "}",
       "unknown variant `offline`, expected one of `Microsoft`, `Offline`, `Yggdrasil`"},
      {"no type", read_error<Account>, R"({"data":)" + off + "}", "missing field `type`"},
      {"no data", read_error<Account>, R"({"type":"Offline"})", "missing field `data`"},
      {"two types", read_error<Account>, R"({"type":"Offline","type":"Offline","data":)" + off + "}",
       "duplicate field `type`"},
      {"kind not a string", read_error<Account>, R"({"type":1,"data":)" + off + "}", "invalid type: integer `1`"},
      {"bad data after type", read_error<Account>, R"({"data":{"name":"x"},"type":"Offline"})", "missing field `uuid`"},
      {"short array", read_error<Account>, R"(["Offline"])", "invalid length 1"},
      {"long array", read_error<Account>, R"(["Offline",)" + off + ",1]",
       "invalid length 3, expected fewer elements in array"},
      {"a string", read_error<Account>, R"("Offline")", "expected adjacently tagged enum Account"},
      {"offline without uuid", read_error<OfflineAccount>, R"({"name":"x"})", "missing field `uuid`"},
      {"uuid not a uuid", read_error<OfflineAccount>, R"({"name":"x","uuid":"069a79f4"})",
       "expected a formatted UUID string"},
      {"uuid not a string", read_error<OfflineAccount>, R"({"name":"x","uuid":7})", "expected a formatted UUID string"},
      {"skin without textureKey", read_error<Skin>, skin, "missing field `textureKey`"},
      {"profile without capes", read_error<Profile>,
       std::string(R"({"profile_name":"N","uuid":")") + kUuid + R"(","skins":[]})", "missing field `capes`"},
      {"negative expires_at", read_error<MicrosoftAccount>, ms_head + "-1}", "invalid value"},
      {"fractional expires_at", read_error<MicrosoftAccount>, ms_head + "1.5}", "invalid type"},
      {"string expires_at", read_error<MicrosoftAccount>, ms_head + R"("1"})", "invalid type"},
      {"expires_at past u64", read_error<MicrosoftAccount>, ms_head + "18446744073709551616}", "invalid type"},
      {"textures as array", read_error<YggdrasilAccount>,
       std::string(R"({"api_root":"a","username":"u","access_token":"t","client_token":"c","identifier":")") + kUuid +
           R"(","profile":{"id":")" + kUuid + R"(","name":"n"},"textures":[],"added_at":1})",
       "invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The parser runs a second time only if the check fails, to print the whole message.
    EXPECT_NE(c.read(c.text).find(c.message_part), std::string::npos) << c.read(c.text);
  }
  // The largest unsigned 64-bit value, 18446744073709551615, is accepted, while the table refuses
  // the same number plus one. Together they pin the upper limit exactly.
  auto largest = read<MicrosoftAccount>(ms_head + "18446744073709551615}");
  EXPECT_EQ(largest.expires_at, std::numeric_limits<std::uint64_t>::max());
}

// Microsoft and Yggdrasil accounts give their own access token. The offline account is built
// without one and gives the fixed string "802367".
TEST(AccountRecords, AccessTokenOfEachKind) {
  MicrosoftAccount m;
  m.minecraft_access_token = "mc";
  YggdrasilAccount y;
  y.access_token = "ygg";
  EXPECT_EQ(account_access_token(Account{m}), "mc");
  EXPECT_EQ(account_access_token(Account{y}), "ygg");
  EXPECT_EQ(account_access_token(Account{OfflineAccount{"a", {}, {}}}), "802367");
}

}  // namespace
}  // namespace tovel::account
