/*
 * Tests how command arguments travel from JSON text to typed values. JsonMembers::parse splits the
 * text into members, an Invocation wraps them, and arg or with_args converts them by key. Refusals
 * come back as JSON strings that name the key and the command.
 */
#include <gtest/gtest.h>

#include "tovel/core/command_body.hpp"
#include "tovel/core/plugin.hpp"
#include "tovel/testing/plugin_harness.hpp"

namespace tovel::core {
namespace {

// Text that does not parse fails the test but does not end it; the invocation then goes on with no
// arguments.
Invocation call(testing::RecordingApp& app, std::string args_text) {
  auto args = JsonMembers::parse(std::move(args_text));
  EXPECT_TRUE(args) << (args ? "" : args.error().text());
  return Invocation(app, "cmd_x", args ? std::move(*args) : JsonMembers{}, nullptr);
}

TEST(Invocation, ArgumentsAreReadFromTheTextTheyCameIn) {
  testing::RecordingApp app;
  // Key order of a generic value survives; a repeated key keeps its later value.
  auto inv = call(app, R"({"payload": {"zeta": 1, "alpha": [2, {"y": 3, "x": 4}]}, "n": 1, "n": 2})");
  auto payload = inv.arg<OJson>("payload");
  ASSERT_TRUE(payload);
  EXPECT_EQ(dump_compact(*payload), R"({"zeta":1,"alpha":[2,{"y":3,"x":4}]})");
  EXPECT_EQ(inv.arg<int>("n").value_or(0), 2);
  auto absent = inv.arg<std::optional<int>>("absent");
  ASSERT_TRUE(absent);
  // For an optional type a missing key is an empty value and not an error.
  EXPECT_FALSE(*absent);
}

TEST(Invocation, WithArgsAnswersTheFirstRefusal) {
  testing::RecordingApp app;
  struct Case {
    const char* args;
    std::string answer;
  };
  // The third row has two bad arguments, and only the first in the order of the keys is reported.
  // The position counts within the argument's own text, hence column 1 although the value stands
  // further on in the object.
  const Case cases[] = {
      {R"({"name": "a", "count": 3})", R"("a3")"},
      {R"({"count": 3})", R"("invalid args `name` for command `cmd_x`: command cmd_x missing required key name")"},
      {R"({"name": 1, "count": "x"})",
       R"("invalid args `name` for command `cmd_x`: invalid type: integer `1`, expected a string at line 1 column 1")"},
      {R"({"name": "a", "count": -1})",
       R"("invalid args `count` for command `cmd_x`: invalid value: integer `-1`, expected u8 at line 1 column 1")"},
  };
  for (const auto& c : cases) {
    auto inv = call(app, c.args);
    auto out = inv.with_args<std::string, std::uint8_t>(
        [](std::string name, std::uint8_t count) -> CommandOutcome { return OJson(name + std::to_string(count)); },
        "name", "count");
    // Success and refusal are both JSON, so one comparison covers either outcome.
    EXPECT_EQ(dump_compact(out ? *out : out.error()), c.answer) << c.args;
  }
}

TEST(JsonMembers, OnlyAWholeObjectIsAccepted) {
  // Besides values that are not objects, this covers a second object after the first, a key
  // without a value and a missing closing brace.
  for (const char* text : {"[]", "null", "\"x\"", R"({"a": 1} {})", R"({"a": })", R"({"a": 1)"}) {
    EXPECT_FALSE(JsonMembers::parse(text)) << text;
  }
}

}  // namespace
}  // namespace tovel::core
