// The rooms library binding: text and code conversions, and each call against
// the stand-in library, with every allocation it hands out given back.

#include <gtest/gtest.h>

#include "support.hpp"
#include "tovel/multiplayer/varnel.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::multiplayer {
namespace {

using core::OJson;

TEST(VarnelBinding, CodesStatesAndTexts) {
  EXPECT_EQ(varnel_state_name(0), "waiting");
  EXPECT_EQ(varnel_state_name(7), "exception");
  // Numbers without a name become "unknown" instead of an error, so a state the binding does not
  // know can still be passed on.
  EXPECT_EQ(varnel_state_name(8), "unknown");
  EXPECT_TRUE(varnel_result(0));
  // An unlisted code keeps its number and only gets a general text.
  auto unknown = varnel_result(-10);
  EXPECT_EQ(unknown.error(), Error::varnel(-10, "unknown error"));
  EXPECT_EQ(varnel_result(-9).error().message, "shutting down");

  // Either a null pointer or a length of 0 gives an empty text; the pointer is not read in the
  // first case even though the length says 4.
  EXPECT_EQ(read_varnel_text(nullptr, 4), "");
  EXPECT_EQ(read_varnel_text("abc", 0), "");
  // The byte FF cannot occur in UTF-8 and is replaced by U+FFFD, the three bytes EF BF BD.
  EXPECT_EQ(read_varnel_text("a\xFFz", 3), "a\xEF\xBF\xBDz");
  EXPECT_EQ(read_varnel_text("abcdef", 3), "abc");  // the length counts, not a NUL

  EXPECT_TRUE(read_varnel_json("").is_null());
  EXPECT_TRUE(read_varnel_json("{not json").is_null());
  // This is well-formed JSON, but nested 100,000 deep; it must come back as null instead of
  // exhausting the stack.
  EXPECT_TRUE(read_varnel_json(std::string(100000, '[') + std::string(100000, ']')).is_null());
  EXPECT_EQ(read_varnel_json(R"({"z":1,"a":[true]})").dump(), R"({"z":1,"a":[true]})");  // order kept

  EXPECT_EQ(to_varnel_c_string(std::nullopt).value(), std::nullopt);
  EXPECT_EQ(to_varnel_c_string(std::string("TV-1")).value(), "TV-1");
  // An absent text is fine and stays absent, while one with a NUL inside is an error, since the
  // library would see only "TV".
  EXPECT_EQ(to_varnel_c_string(std::string("TV\0-1", 5)).error(), Error::varnel(-2, "invalid UTF-8 string"));
  EXPECT_EQ(to_c_string_or_empty(std::nullopt), "");
  // This variant has no way to fail: a text with a NUL becomes empty as a whole and is not cut to
  // "hi".
  EXPECT_EQ(to_c_string_or_empty(std::string("hi\0there", 8)), "");
  EXPECT_EQ(to_c_string_or_empty(std::string("hello")), "hello");
}

// Gives each test a session made directly through the binding, without plugin or pump, and checks
// afterwards that the library got back all it had allocated.
class Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    library = test::installed_varnel(root.path() / "runtime");
    auto s = create_varnel_session(library, root.path() / "runtime" / "tovel-varnel");
    ASSERT_TRUE(s) << s.error().display();
    session = *s;
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped at its assertion, and then there is no session.
    if (!session) return;
    // The counter is looked up before the session is destroyed but called after it, so that what
    // destroy() itself releases is included. The library must therefore stay loaded past
    // destroy().
    auto outstanding = session->library().function<std::int64_t()>("tovel_varnel_standin_outstanding");
    session->destroy();
    EXPECT_EQ((*outstanding)(), 0) << "allocations of the library left unfreed";
  }
  template <class Fn>
  Fn* standin(const char* name) {
    return session->library().function<Fn>(name).value();
  }

  // Declared first, so the folder is removed only after the session using the library in it has
  // gone.
  testing::TempDir root;
  LibraryDescriptor library;
  std::shared_ptr<VarnelSession> session;
};

TEST_F(Binding, ConfigurationSkipsNodesWithNulAndSendsAnEmptyMotdForOne) {
  // Configuration is lenient where the room calls are not: the node with the NUL is left out,
  // which leaves two of three, and the message becomes empty, yet the call succeeds.
  ASSERT_TRUE(varnel_configure(*session, {"node-a:1", std::string("bad\0node", 8), "node-b:2"}, root.path() / "dir",
                               std::string("hi\0", 3)));
  // The library's own log line is the way to see what it was really given.
  auto logs = varnel_recent_logs(*session, 1);
  ASSERT_TRUE(logs);
  EXPECT_EQ(*logs, std::vector<std::string>{"configured: 2 public nodes, data dir " + (root.path() / "dir").string() +
                                            ", motd \"\""});
}

TEST_F(Binding, StateRecordsAndUnknownStates) {
  auto state = varnel_get_state(*session);
  ASSERT_TRUE(state);
  // The whole record is compared, which fixes the order of the fields as well as the starting
  // version of 1.
  EXPECT_EQ(core::dump_compact(OJson(*state)),
            R"({"version":1,"state":"waiting","room_code":"","detail":{"peers":0,"motd":"","public_nodes":0}})");
  // State 9 has no name and the code ends in a byte that is not UTF-8; the version has to pass
  // through unchanged.
  standin<std::int32_t(void*, std::uint32_t, std::uint64_t, const char*)>("tovel_varnel_standin_set_state")(
      session->raw_handle(), 9, 42, "TV-\xFF");
  state = varnel_get_state(*session);
  EXPECT_EQ(state->state, "unknown");
  EXPECT_EQ(state->version, 42u);
  EXPECT_EQ(state->room_code, "TV-\xEF\xBF\xBD");
}

TEST_F(Binding, EventsPeersAndResultCodes) {
  auto push = standin<std::int32_t(void*, std::uint32_t, const char*)>("tovel_varnel_standin_push_event");
  push(session->raw_handle(), 5, R"({"code":-6,"message":"x"})");
  push(session->raw_handle(), 1, "not json");
  auto first = varnel_poll_event(*session);
  // Two layers are checked: the call can fail, and a successful call can still have no event to
  // give.
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->type, 5u);
  EXPECT_EQ((*first)->payload["code"], -6);
  auto second = varnel_poll_event(*session);
  EXPECT_TRUE((*second)->payload.is_null());
  // Events come out in the order they were pushed, with growing sequence numbers.
  EXPECT_GT((*second)->sequence, (*first)->sequence);
  EXPECT_EQ(varnel_poll_event(*session).value(), std::nullopt);  // -8 is "nothing pending"

  EXPECT_EQ(varnel_query_peers(*session).value().size(), 0u);
  standin<std::int32_t(void*, std::uint32_t)>("tovel_varnel_standin_null_peers")(session->raw_handle(), 3);
  EXPECT_EQ(varnel_query_peers(*session).value().size(), 0u);  // a count without an array is no peers

  // A multiple of 7 whose first four symbols read 99999, a port that cannot be.
  EXPECT_EQ(varnel_join_room(*session, "U/5HJ2-0000-0000-0004", std::nullopt).error(),
            Error::varnel(-4, "invalid room code"));
  EXPECT_EQ(varnel_create_room(*session, std::string("A\0B", 3), std::nullopt).error().code, -2);
  // Port 80 is "C2" (12 + 2 × 34); the last symbol, 3, makes the value a multiple of 7.
  for (const char* code : {"U/C200-0000-0000-0003", "U/C200-ZZZZ-ZZZZ-ZZZ1", "U/C200-0000-0000-000A"}) {
    // Modulo 7, 34 counts as -1, so the symbols are added with alternating signs and the sixteenth
    // is subtracted. Port 80 leaves 3: a last symbol 3 gives 3 - 3 = 0, and A, worth 10, gives 3 -
    // 10 = -7.
    EXPECT_TRUE(varnel_room_code_is_valid(*session, code)) << code;
  }
  // The first breaks the multiple of 7, as 3 - 4 = -1. The second has the value 0, which is a
  // multiple, but names port 0. The others break the form: lower case, the letter O, a trailing
  // dash, a space for a dash, another scheme.
  for (const char* code : {"U/C200-0000-0000-0004", "U/0000-0000-0000-0000", "u/c200-0000-0000-0003",
                           "U/C2O0-0000-0000-0003", "U/C200-0000-0000-0003-", "U/C200 0000-0000-0003", "TV-00080-I"}) {
    EXPECT_FALSE(varnel_room_code_is_valid(*session, code)) << code;
  }
  // The NUL stands in for the last symbol, so the text has the 21 bytes of a real code and its
  // length alone does not give it away.
  EXPECT_FALSE(varnel_room_code_is_valid(*session, std::string("U/C200-0000-0000-000\0", 21)));
  EXPECT_EQ(varnel_version(*session), "0.1.0-standin");
}

TEST_F(Binding, ADestroyedSessionAnswersShuttingDownWithoutCallingTheLibrary) {
  // A second owner, like a command that still holds the session while it is shut down.
  auto held = session;
  session->destroy();
  session->destroy();  // once only
  for (auto result : {varnel_reset_to_waiting(*held), varnel_create_room(*held, std::nullopt, std::nullopt)}) {
    EXPECT_EQ(result.error(), Error::varnel(-9, "shutting down"));
  }
  // Calls that return data give the same code as those that return only a result. TearDown then
  // destroys the session a third time.
  EXPECT_EQ(varnel_get_state(*held).error().code, -9);
  EXPECT_EQ(varnel_query_peers(*held).error().code, -9);
}

TEST(VarnelBindingMissingFunctions, LookupFailuresAreAnswersNotCrashes) {
  testing::TempDir root;
  auto beat = beat_library(root.path(), core::Endpoints{});
  test::write(beat.path(), test::cadeno_bytes());
  auto loaded = LoadedLibrary::load(beat);
  ASSERT_TRUE(loaded);
  // Any non-null address serves as the handle, because no function is found that could be given
  // it.
  int dummy = 0;
  VarnelSession wrong(*loaded, &dummy);  // a library without the rooms functions
  EXPECT_EQ(varnel_get_state(wrong).error().kind, Error::Kind::LibLoader);
  EXPECT_EQ(varnel_query_peers(wrong).error().kind, Error::Kind::LibLoader);
  // These two return a plain value, so a failed lookup shows as false or as an empty text.
  EXPECT_FALSE(varnel_room_code_is_valid(wrong, "U/C200-0000-0000-0003"));
  EXPECT_EQ(varnel_version(wrong), "");
  wrong.destroy();  // nothing to call, nothing reported
}

}  // namespace
}  // namespace tovel::multiplayer
