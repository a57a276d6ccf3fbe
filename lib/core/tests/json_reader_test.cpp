/*
 * Checks parsing and writing of JSON through two small record types. A read_value overload ties
 * each type to a name and a list of fields, and parse_json turns text into either a whole value or
 * an error with a message and a position. Outer holds Inner both in a sequence and in a map, so
 * one document runs through nested records, optionals and raw Json values. The later tests read
 * bare strings and numbers, then write ordered values back to text.
 */
#include <gtest/gtest.h>

#include <string>

#include "tovel/core/json.hpp"

namespace tovel::core {
namespace {

struct Inner {
  std::string name;
  std::optional<std::string> url;
};

// The order of the list matters as well as the names: an array is read by position, so ["m", null]
// gives name "m" and an empty url.
JsonResult<void> read_value(JsonReader& r, Inner& v) {
  return read_record(r, "Inner", {field("name", v.name), field("url", v.url)});
}

struct Outer {
  std::string id;
  std::uint64_t size = 0;
  std::int32_t level = 0;
  std::optional<std::vector<Inner>> libs;
  std::optional<std::map<std::string, Inner>> by_name;
  std::optional<std::vector<Json>> extra;
  bool flag = true;
};

// An array form must follow this order of seven entries. The optional members may be absent, and a
// missing flag keeps its initial true through field_or_default; a missing id is an error.
JsonResult<void> read_value(JsonReader& r, Outer& v) {
  return read_record(r, "Outer",
                     {field("id", v.id), field("size", v.size), field("level", v.level), field("libs", v.libs),
                      field("by_name", v.by_name), field("extra", v.extra), field_or_default("flag", v.flag)});
}

TEST(JsonRecord, ReadsObjectsInAnyOrderAndSkipsUnknownKeys) {
  // "ID" counts as an unknown key beside "id", because names match by exact case. Taken for id,
  // its number 1 would fail as a string.
  auto v = parse_json<Outer>(R"({"unknown": {"deep": [1, [2, {"x": null}]]}, "size": 7, "ID": 1,
      "level": -3, "id": "a", "libs": [{"url": "u", "name": "n"}], "by_name": {"k": ["m", null]}})");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->id, "a");
  EXPECT_EQ(v->size, 7u);
  EXPECT_EQ(v->level, -3);
  ASSERT_EQ(v->libs->size(), 1u);
  EXPECT_EQ((*v->libs)[0].url, "u");
  EXPECT_EQ(v->by_name->at("k").name, "m");
  EXPECT_FALSE(v->by_name->at("k").url);
  EXPECT_FALSE(v->extra);
  EXPECT_TRUE(v->flag);
}

TEST(JsonRecord, FailuresNameTheProblemAndThePosition) {
  struct Case {
    const char* input;
    const char* message;
  };
  const Case cases[] = {
      {R"({"id": "a", "size": 1, "level": 0, "id": "b"})", "duplicate field `id` at line 1 column 41"},
      {"{\"size\": 1,\n \"level\": 0}", "missing field `id` at line 2 column 13"},
      {R"({"id": "a", "size": 1.0, "level": 0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"id": "a", "size": "1", "level": 0})", "invalid type: string \"1\", expected u64"},
      {R"({"id": "a", "size": -1, "level": 0})", "invalid value: integer `-1`, expected u64"},
      {R"({"id": "a", "size": 1, "level": 2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"id": null, "size": 1, "level": 0})", "invalid type: null, expected a string"},
      {R"({"id": "a", "size": 1, "level": 0, "libs": {}})", "invalid type: map, expected a sequence"},
      {R"({"id": "a", "size": 1, "level": 0, "by_name": []})", "invalid type: sequence, expected a map"},
      {R"({"id": "a", "size": 1, "level": 0} {})", "trailing characters"},
      {R"("text")", "invalid type: string \"text\", expected struct Outer"},
      {R"({"id": "a\ud800", "size": 1, "level": 0})", "lone leading surrogate"},
      {R"({"id": "a", "size": 1, "level": 0,})", "trailing comma"},
      {R"(["a", 1])", "invalid length 2, expected struct Outer with 7 elements"},
      {R"(["a", 1, 0, null, null, null, true, 5])", "trailing elements"},
  };
  for (const auto& c : cases) {
    auto v = parse_json<Outer>(c.input);
    ASSERT_FALSE(v) << c.input;
    // A search for part of the text lets rows leave out the position.
    EXPECT_NE(v.error().text().find(c.message), std::string::npos) << c.input << " -> " << v.error().text();
  }
}

TEST(JsonRecord, MapsKeepTheLaterOfTwoEqualKeys) {
  // A map differs from a record here: a repeated record field is an error, a repeated map key
  // overwrites.
  auto v = parse_json<std::map<std::string, std::string>>(R"({"a": "1", "a": "2"})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->at("a"), "2");
}

TEST(JsonRecord, RecordsReadAsArraysOfTheirValues) {
  // The seventh element lands in flag. The last number inside extra is 2^64 - 1, which still fits
  // an unsigned 64-bit integer and must not lose digits by passing through a double.
  auto v = parse_json<Outer>(R"(["a", 1, 0, null, null, [1, -2, 1.5, 18446744073709551615], false])");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_FALSE(v->flag);
  ASSERT_EQ(v->extra->size(), 4u);
  EXPECT_TRUE((*v->extra)[0].is_number_unsigned());
  EXPECT_TRUE((*v->extra)[1].is_number_integer());
  EXPECT_TRUE((*v->extra)[2].is_number_float());
  EXPECT_EQ((*v->extra)[3].get<std::uint64_t>(), 18446744073709551615ull);
}

std::string nested(int levels, const std::string& inner) {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(JsonRecord, DepthLimitCountsReadValuesOnly) {
  // The record's own object is level 1, `extra` level 2; 125 more arrays make 127.
  auto ok = parse_json<Outer>(R"({"id":"a","size":1,"level":0,"extra":[)" + nested(125, "") + "]}");
  EXPECT_TRUE(ok) << ok.error().text();
  // Two levels for the object and extra plus 126 arrays make 128, one more than the limit accepts.
  auto deep = parse_json<Outer>(R"({"id":"a","size":1,"level":0,"extra":[)" + nested(126, "") + "]}");
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().message.find("recursion limit exceeded"), std::string::npos);
  // The 5000 arrays stand under an unknown key, so they are skipped rather than read and do not
  // count towards the limit.
  auto skipped = parse_json<Outer>(R"({"id":"a","size":1,"level":0,"other":)" + nested(5000, "") + "}");
  EXPECT_TRUE(skipped) << skipped.error().text();
}

TEST(JsonReader, StringsAreStrictUtf8) {
  EXPECT_EQ(*parse_json<std::string>(R"("\u00e9\ud83d\ude00 \"q\" \\ \/")"), "é😀 \"q\" \\ /");
  EXPECT_EQ(*parse_json<std::string>("\"h\xc3\xa9\""), "hé");
  EXPECT_FALSE(parse_json<std::string>("\"\xc3\""));
  EXPECT_FALSE(parse_json<std::string>("\"\xed\xa0\x80\""));  // encoded surrogate
  EXPECT_FALSE(parse_json<std::string>("\"a\nb\""));
  EXPECT_FALSE(parse_json<std::string>(R"("\x")"));
}

TEST(JsonReader, NumbersFollowTheGrammar) {
  for (const char* bad : {"01", "-", "1.", ".5", "1e", "+1", "0x10", "NaN"}) {
    EXPECT_FALSE(parse_json<Json>(bad)) << bad;
  }
  EXPECT_EQ(parse_json<Json>("-0")->get<std::int64_t>(), 0);
  EXPECT_DOUBLE_EQ(parse_json<Json>("1e3")->get<double>(), 1000.0);
  // 2^64 is one past the largest unsigned value, so it falls back to floating point instead of
  // failing. A typed read does not fall back: 256 is refused for a uint8.
  EXPECT_TRUE(parse_json<Json>("18446744073709551616")->is_number_float());
  EXPECT_EQ(*parse_json<std::uint8_t>("255"), 255);
  EXPECT_FALSE(parse_json<std::uint8_t>("256"));
}

TEST(JsonWrite, OptionalIsNullAndNonAsciiStaysAsItIs) {
  OJson j;
  j["b"] = std::optional<std::string>{};
  j["a"] = std::optional<std::string>{"é"};
  // Keys come out in the order of insertion, b before a, not sorted.
  EXPECT_EQ(dump_compact(j), R"({"b":null,"a":"é"})");
  EXPECT_EQ(dump_pretty(OJson::object({{"x", OJson::array()}, {"y", OJson::object()}})),
            "{\n  \"x\": [],\n  \"y\": {}\n}");
}

}  // namespace
}  // namespace tovel::core
