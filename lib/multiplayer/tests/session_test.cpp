// The multiplayer plugin as the shell drives it: sessions created on first
// use, two players sharing a room over loopback, the event pump and shut-down.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "support.hpp"
#include "tovel/folder/data_location.hpp"
#include "tovel/multiplayer/plugin.hpp"
#include "tovel/multiplayer/session.hpp"
#include "tovel/testing/log_recorder.hpp"
#include "tovel/testing/plugin_harness.hpp"
#include "tovel/testing/wait_until.hpp"

namespace tovel::multiplayer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::Json;
using core::OJson;

// Initialising this constant registers the shared data folder while the program's globals are set
// up, ahead of RUN_ALL_TESTS as GoogleTest requires. GoogleTest then owns the object, so nothing
// here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::ProcessDataRoot);

fs::path library_file() { return varnel_library(folder::data_location().runtime, core::endpoints()).path(); }

// One launcher's multiplayer plugin: its application, state and commands.
class Player {
 public:
  Player() { plugin.setup(app); }
  // The body runs before the members are destroyed, so plugin and application still exist for the
  // shut-down. A test that already called exit() sends both events a second time here, so handling
  // them twice must do no harm.
  ~Player() { exit(); }

  core::CommandOutcome call(const std::string& command, Json args = Json::object()) {
    return testing::call_command(plugin, app, command, std::move(args));
  }
  void exit() {
    plugin.on_event(app, core::RunEvent::ExitRequested);
    plugin.on_event(app, core::RunEvent::Exit);
  }
  // Returns a copy of the payloads recorded so far and checks that each came under the one event
  // name the page listens to.
  std::vector<OJson> events() const {
    std::vector<OJson> out;
    for (const auto& [name, payload] : app.events()) {
      EXPECT_EQ(name, "tovel-varnel://event");
      out.push_back(payload);
    }
    return out;
  }
  // Waits for an event of `type`; its payload.
  OJson wait_for_event(std::uint32_t type, const std::string& key = {}, const Json& value = {}) const {
    // Every try rescans the recording from its start, so an event that arrived before the call
    // counts too, and the oldest match wins. The type is compared first, so payloads of other
    // types, which may be null, are not indexed. Without a key the type alone decides. A timeout
    // is recorded as a failure, the test goes on and the result is null.
    OJson found;
    bool seen = testing::wait_until([&] {
      for (const auto& e : events()) {
        if (e["type"] == type && (key.empty() || e["payload"][key] == value)) {
          found = e["payload"];
          return true;
        }
      }
      return false;
    });
    if (!seen) ADD_FAILURE() << "no event of type " << type << " " << key;
    return found;
  }
  // Copies the pointer under the state's mutex, since commands and shut-down replace it. The copy
  // keeps the session object alive after the plugin lets go of it; it is null until a command has
  // made a session.
  std::shared_ptr<VarnelSession> session() {
    auto state = app.try_state<PluginState>();
    std::lock_guard lock(state->session_mutex);
    return state->session;
  }
  template <class Fn>
  Fn* standin(const char* name) {
    return session()->library().function<Fn>(name).value();
  }

  // Declared before the plugin and therefore destroyed after it.
  testing::RecordingApp app;
  core::Plugin plugin = make_plugin();
};

class Multiplayer : public ::testing::Test {
 protected:
  // A fresh copy for every test, because some of them delete or alter the file. It must be there
  // before the first command, which is when the library is loaded.
  void SetUp() override { test::write(library_file(), test::varnel_bytes()); }
  // Being a fixture member, the recorder outlives the players in a test's body and also sees the
  // lines of their shut-down.
  testing::LogRecorder log{"multiplayer", testing::LogRecorder::Form::LevelTargetAndMessage};
};

TEST_F(Multiplayer, TwoPlayersShareARoomOverLoopback) {
  Player alice, bob;
  // Success answers null; the code of the new room comes separately, in the event of type 3.
  ASSERT_EQ(alice.call("cmd_create_room", {{"playerName", "Alice"}}).value(), nullptr);
  auto room = alice.wait_for_event(3)["room"].get<std::string>();
  EXPECT_TRUE(std::regex_match(room, std::regex("U/([0-9A-HJ-NP-Z]{4}-){3}[0-9A-HJ-NP-Z]{4}"))) << room;
  EXPECT_EQ(alice.call("cmd_room_code_is_valid", {{"roomCode", room}}).value(), true);

  ASSERT_EQ(bob.call("cmd_join_room", {{"roomCode", room}, {"playerName", "Bob"}}).value(), nullptr);
  // rfind with position 0 only tries the start of the text, so this is a prefix test; the port
  // after the colon varies.
  EXPECT_EQ(bob.wait_for_event(4)["url"].get<std::string>().rfind("127.0.0.1:", 0), 0u);
  // Both sides must have seen each other before the peer lists are read, or a list could still be
  // empty.
  bob.wait_for_event(1, "name", "Alice");
  alice.wait_for_event(1, "name", "Bob");

  auto alice_peers = alice.call("cmd_query_peers").value();
  auto bob_peers = bob.call("cmd_query_peers").value();
  // A player's own entry is not in the list: Alice gets Bob alone. Comparing the whole text fixes
  // the field names and their order too.
  EXPECT_EQ(core::dump_compact(alice_peers), R"([{"hostname":"Bob","ipv4":"127.0.0.1","is_local":true,"nat":1}])");
  EXPECT_EQ(bob_peers[0]["hostname"], "Alice");
  auto host_state = alice.call("cmd_get_session_state").value();
  EXPECT_EQ(host_state["state"], "host-ok");
  EXPECT_EQ(host_state["room_code"], room);
  EXPECT_EQ(bob.call("cmd_get_session_state").value()["state"], "guest-ok");

  // The pump forwards the library's events in order, each with its own sequence.
  std::uint64_t last = 0;
  // Only growth is required, not steps of one.
  for (const auto& e : alice.events()) {
    if (e["sequence"] == 0) continue;  // the pump's own state snapshots
    EXPECT_GT(e["sequence"].get<std::uint64_t>(), last);
    last = e["sequence"];
  }

  ASSERT_EQ(bob.call("cmd_leave_room").value(), nullptr);
  alice.wait_for_event(2, "name", "Bob");
  EXPECT_EQ(alice.call("cmd_query_peers").value().dump(), "[]");

  bob.exit();  // exit requested, then exit: the second finds nothing left to stop
  auto lines = log.lines();
  ASSERT_GE(lines.size(), 7u);
  // One line comes from leaving the room, four from the first exit event and two from the second,
  // which has no thread to join and no session to destroy. Both players write to this log, so
  // Alice must stay quiet here for the seven lines to be the last.
  std::vector<std::string> tail(lines.end() - 7, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "INFO multiplayer::varnel Reset to waiting",
                      "INFO multiplayer Shutting down multiplayer plugin",
                      "INFO multiplayer Joining poll thread",
                      "INFO multiplayer Destroy varnel session",
                      "INFO multiplayer Plugin stopped",
                      "INFO multiplayer Shutting down multiplayer plugin",
                      "INFO multiplayer Plugin stopped",
                  }));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "INFO multiplayer::varnel Creating room with player name: Alice"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "INFO multiplayer::varnel Joining room with player name: Bob"),
            lines.end());
}

TEST_F(Multiplayer, PumpForwardsEventsAndSendsStatesOnlyWhenTheirVersionGrew) {
  Player p;
  ASSERT_EQ(p.call("cmd_version").value(), "0.1.0-standin");  // the session is made for it
  auto handle = p.session()->raw_handle();
  auto push = p.standin<std::int32_t(void*, std::uint32_t, const char*)>("tovel_varnel_standin_push_event");
  auto set_state =
      p.standin<std::int32_t(void*, std::uint32_t, std::uint64_t, const char*)>("tovel_varnel_standin_set_state");

  // The initial snapshot (version 1) arrives on the fifth cycle.
  p.wait_for_event(0, "version", 1);
  push(handle, 0, R"({"state":3,"version":7})");
  push(handle, 4, "not json");
  push(handle, 1, R"({"name":"x"})");
  // Type 1 was pushed last, so its arrival means that the two events before it have been forwarded
  // as well.
  p.wait_for_event(1);
  auto events = p.events();
  // The initial snapshot and the three pushed events make four; the check also keeps the iterator
  // arithmetic below in range.
  ASSERT_GE(events.size(), 4u);
  std::vector<OJson> burst(events.end() - 3, events.end());
  EXPECT_EQ(burst[0]["payload"]["version"], 7);
  // Text that does not parse does not drop the event: it is forwarded with a null payload.
  EXPECT_TRUE(burst[1]["payload"].is_null());
  EXPECT_EQ(burst[2]["type"], 1);

  // A state of version 7 was already told through the event: no snapshot for it.
  set_state(handle, 3, 7, "TV");
  // That nothing is sent can only be shown by waiting, so the pause has to outlast the pump's next
  // look at the state.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(p.events().size(), events.size());
  // A version that grew without an event still reaches the page.
  set_state(handle, 6, 9, "TV");
  // Version 9 is above the 7 last told, so a snapshot is due. Its sequence of 0 marks it as the
  // pump's own.
  auto snapshot = p.wait_for_event(0, "version", 9);
  EXPECT_EQ(snapshot["state"], "guest-ok");
  EXPECT_EQ(p.events().back()["sequence"], 0);
}

TEST_F(Multiplayer, RepeatedPollFailuresAreLoggedOnce) {
  Player p;
  // Any command that needs a session will do: it starts the pump whose polls are made to fail
  // next.
  ASSERT_TRUE(p.call("cmd_get_session_state"));
  p.standin<std::int32_t(void*, std::int32_t)>("tovel_varnel_standin_fail_polls")(p.session()->raw_handle(), -6);
  auto failures = [&] {
    auto lines = log.lines();
    return std::ranges::count(lines,
                              "ERROR multiplayer Tovel Varnel poll_event failed: Tovel Varnel returned an error "
                              "(code -6): internal error");
  };
  // Waiting for the first failure before the pause makes the count of 1 below mean "not repeated"
  // rather than "not yet happened".
  EXPECT_TRUE(testing::wait_until([&] { return failures() > 0; }));
  // Five more polls fail meanwhile, and none of them is logged again.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(failures(), 1);
}

TEST_F(Multiplayer, ArgumentsReachTheLibraryAsGiven) {
  Player p;
  ASSERT_EQ(p.call("cmd_create_room").value(), nullptr);
  auto logs = p.call("cmd_recent_logs", {{"limit", 3}}).value();
  ASSERT_EQ(logs.size(), 3u);
  // An argument left out reaches the library as a null pointer, not as an empty text.
  EXPECT_EQ(logs[1], "create_room player=<null> code=<null>");
  for (int i = 0; i < 105; ++i) ASSERT_TRUE(p.call("cmd_configure"));
  // Without a limit 100 lines come back, although the 105 configurations alone logged more.
  EXPECT_EQ(p.call("cmd_recent_logs").value().size(), 100u);
  auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "INFO multiplayer::varnel Creating room without player name"),
            lines.end());

  // The explicit length keeps the NUL inside the string. A C string would end there and turn the
  // name into "A", so the command refuses it.
  auto refused = p.call("cmd_create_room", {{"playerName", std::string("A\0B", 3)}});
  EXPECT_EQ(core::dump_compact(refused.error()),
            R"({"kind":"TovelVarnel","message":{"code":-2,"description":"invalid UTF-8 string"}})");
  // The validity question has no error for such a text; the answer is simply false.
  EXPECT_EQ(p.call("cmd_room_code_is_valid", {{"roomCode", std::string("TV\0", 3)}}).value(), false);
  // The code itself is well formed, so the refusal comes from the room this player already hosts.
  auto busy = p.call("cmd_join_room", {{"roomCode", "U/C200-0000-0000-0003"}});
  EXPECT_EQ(busy.error()["message"]["code"], -5);  // already hosting
  EXPECT_EQ(p.call("cmd_configure", {{"publicNodes", {"n:1"}}, {"motd", "hello"}}).value(), nullptr);
  // The data folder is not among the arguments: the plugin adds it from the data location.
  EXPECT_EQ(p.call("cmd_recent_logs", {{"limit", 1}}).value()[0],
            "configured: 1 public nodes, data dir " + (folder::data_location().runtime / "tovel-varnel").string() +
                ", motd \"hello\"");
  // A missing required argument is rejected with a plain text, not with a record of kind and
  // message.
  EXPECT_EQ(p.call("cmd_join_room", Json::object()).error().get<std::string>().rfind("invalid args `roomCode`", 0), 0u);
}

TEST_F(Multiplayer, MissingOrChangedLibraryIsAnAnswerAndNothingLoads) {
  fs::remove(library_file());
  Player p;
  EXPECT_EQ(p.call("cmd_check_library_valid").error()["kind"], "Io");
  // Each of these needs the library and must report the missing file as an error. The room code is
  // there for the one command that requires it.
  for (const char* command : {"cmd_create_room", "cmd_version", "cmd_room_code_is_valid", "cmd_query_peers"}) {
    auto answer = p.call(command, {{"roomCode", "U/C200-0000-0000-0003"}});
    ASSERT_FALSE(answer) << command;
    EXPECT_EQ(answer.error()["kind"], "Io") << command;
  }
  test::write(library_file(), test::varnel_bytes());
  // The earlier failures are not remembered: the same plugin finds the file once it is back.
  EXPECT_EQ(p.call("cmd_check_library_valid").value(), nullptr);
  auto changed = test::varnel_bytes();
  // Flipping one bit of the last byte leaves the size unchanged, so only the checksum can tell the
  // difference.
  changed.back() ^= 1;
  test::write(library_file(), changed);
  EXPECT_EQ(core::dump_compact(p.call("cmd_leave_room").error()), R"({"kind":"ChecksumMismatch"})");
  // None of the failed attempts left a session behind in the state.
  EXPECT_EQ(p.session(), nullptr);
}

TEST_F(Multiplayer, CommandsAfterShutDownNeverReachADestroyedSession) {
  Player p;
  ASSERT_TRUE(p.call("cmd_get_session_state"));
  // This reference keeps the object alive through the shut-down, as a command still running at
  // that moment would.
  auto held = p.session();
  p.exit();
  EXPECT_EQ(varnel_get_state(*held).error(), Error::varnel(-9, "shutting down"));
  // A later command gets a session of its own; its pump ends at once.
  auto state = p.call("cmd_get_session_state");
  ASSERT_TRUE(state);
  // "waiting" is the state of a fresh session, whereas the old one answers with code -9. The
  // player's destructor sends the exit events again for this second session.
  EXPECT_EQ((*state)["state"], "waiting");
}

}  // namespace
}  // namespace tovel::multiplayer
