// Two launcher processes meet in a room through the browser bridge: the
// commands the interface calls, the session events on each event stream, and
// the multiplayer shut-down at exit.

#include <gtest/gtest.h>

#include <regex>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/json.hpp"
#include "tovel/multiplayer/runtime_library.hpp"
#include "tovel/testing/bridge_answers.hpp"
#include "tovel/testing/desktop_session.hpp"
#include "tovel/testing/launcher_process.hpp"

namespace tovel {
namespace {

using testing::LauncherProcess;
using testing::TempDataRoot;

// The rooms library in place, as its download leaves it.
void install_library(const TempDataRoot& root) {
  // The path comes from varnel_library with the same runtime folder under this root's data folder
  // that a launcher started on the root uses. A new root may not have that folder yet, so it is
  // created before the file is written.
  auto library = multiplayer::varnel_library(root.data_root() / "runtime", core::Endpoints{});
  std::filesystem::create_directories(library.folder);
  ASSERT_TRUE(core::write_file_atomic(library.path(), core::read_file(TOVEL_VARNEL_STANDIN).value()));
}

// The launcher's event stream, read by curl.
std::unique_ptr<testing::Process> events_of(const LauncherProcess& launcher) {
  // -N turns off curl's output buffering, so an event shows up in output() as soon as it arrives
  // instead of waiting for a full buffer; -s keeps the progress meter out.
  return std::make_unique<testing::Process>(
      std::vector<std::string>{"curl", "-sN", launcher.base_url() + "/events?token=" + launcher.token()});
}

// Each launcher is driven by commands and watched through its own event stream. A step that
// depends on the other side first waits for the event proving it happened, so the order holds
// however slowly either process runs.
TEST(RoomsThroughBridge, TwoLaunchersShareARoom) {
  TempDataRoot host_root, guest_root;
  install_library(host_root);
  install_library(guest_root);
  LauncherProcess host(TOVEL_LAUNCHER_BIN, host_root), guest(TOVEL_LAUNCHER_BIN, guest_root);
  auto host_events = events_of(host);
  auto guest_events = events_of(guest);
  // Events sent before a stream is open are not kept for it.
  ASSERT_TRUE(host_events->wait_for_output(": connected"));
  ASSERT_TRUE(guest_events->wait_for_output(": connected"));

  EXPECT_EQ(host.invoke("plugin:multiplayer|cmd_check_library_valid").body, R"({"ok":null})");
  EXPECT_EQ(host.invoke("plugin:multiplayer|cmd_create_room", R"({"playerName":"Alice"})").body, R"({"ok":null})");
  // Creating a room answers only null, without the code. The room code is read from the session
  // state once the event of type 3 has arrived.
  ASSERT_TRUE(host_events->wait_for_output(R"("type":3)")) << host_events->output();
  auto room = ok_of(host.invoke("plugin:multiplayer|cmd_get_session_state"))["room_code"].get<std::string>();

  EXPECT_EQ(
      guest.invoke("plugin:multiplayer|cmd_join_room", core::Json{{"roomCode", room}, {"playerName", "Bob"}}.dump())
          .body,
      R"({"ok":null})");
  EXPECT_TRUE(guest_events->wait_for_output(R"("type":4)")) << guest_events->output();
  EXPECT_TRUE(guest_events->wait_for_output(R"({"name":"Alice"})")) << guest_events->output();
  EXPECT_TRUE(host_events->wait_for_output(R"({"name":"Bob"})")) << host_events->output();
  EXPECT_NE(host_events->output().find("tovel-varnel://event"), std::string::npos);

  // Asked only after the name events above, so each side already knows the other, which must come
  // first in its peer list.
  EXPECT_EQ(ok_of(host.invoke("plugin:multiplayer|cmd_query_peers"))[0]["hostname"], "Bob");
  EXPECT_EQ(ok_of(guest.invoke("plugin:multiplayer|cmd_query_peers"))[0]["hostname"], "Alice");

  // The guest leaves before it is terminated, so its log holds the reset to waiting ahead of the
  // shut-down lines, the order the expression below demands.
  EXPECT_EQ(guest.invoke("plugin:multiplayer|cmd_leave_room").body, R"({"ok":null})");
  EXPECT_TRUE(host_events->wait_for_output(R"("type":2)")) << host_events->output();
  guest.terminate();
  auto out = guest.output();
  // A dot does not match a newline here, so each (.*\n)* skips whole lines: other log lines may
  // come in between, but these five must appear in this order.
  std::regex shut_down(R"(\[multiplayer::varnel\]\[INFO\] Reset to waiting\n(.*\n)*)"
                       R"(.*\[multiplayer\]\[INFO\] Shutting down multiplayer plugin\n(.*\n)*)"
                       R"(.*\[multiplayer\]\[INFO\] Joining poll thread\n(.*\n)*)"
                       R"(.*\[multiplayer\]\[INFO\] Destroy varnel session\n(.*\n)*)"
                       R"(.*\[multiplayer\]\[INFO\] Plugin stopped\n)");
  EXPECT_TRUE(std::regex_search(out, shut_down)) << out;
  // The shut-down message comes twice in the guest's log, yet the session must be destroyed only
  // once.
  EXPECT_EQ(testing::count_occurrences(out, "Shutting down multiplayer plugin"), 2);
  EXPECT_EQ(testing::count_occurrences(out, "Destroy varnel session"), 1);
}

// No install_library here. Only the start of the answer is compared, so the error's kind is fixed
// and its message is left open.
TEST(RoomsThroughBridge, FreshDataFolderHasNoLibrary) {
  TempDataRoot root;
  LauncherProcess launcher(TOVEL_LAUNCHER_BIN, root);
  auto answer = launcher.invoke("plugin:multiplayer|cmd_create_room");
  EXPECT_NE(answer.body.find(R"({"err":{"kind":"Io","message":)"), std::string::npos) << answer.body;
}

}  // namespace
}  // namespace tovel
