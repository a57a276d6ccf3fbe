// The shell's own commands and the embedded interface, through the launcher's browser bridge.

#include <gtest/gtest.h>

#include "tovel/http/client.hpp"
#include "tovel/testing/launcher_process.hpp"

namespace tovel {
namespace {

using testing::LauncherProcess;
using testing::TempDataRoot;

// One launcher answers the whole table, and each row compares the complete body, so a refusal must
// match in its wording as well as in being an error.
TEST(ShellThroughBridge, CommandsAnswerAndTheOpenerKeepsToItsScope) {
  TempDataRoot root;
  LauncherProcess launcher(TOVEL_LAUNCHER_BIN, root);
  auto data = root.data_root().string();
  struct Case {
    const char* cmd;
    std::string args;
    std::string answer;
  };
  // The javascript row needs the x delimiter because its )" would end a plain raw string. The
  // https row is refused for its "with" field. The path that climbs out starts with the data
  // folder as text but leaves it: /a/b/data/../../tmp is /a/tmp; its answer repeats the path as
  // given. The dialog and window rows fail because this launcher has no window.
  const Case cases[] = {
      {"plugin:app|version", "{}", R"({"ok":"0.1.0-alpha.1"})"},
      {"plugin:app|name", "{}", R"({"ok":"Tovel Launcher"})"},
      {"plugin:app|identifier", "{}", R"({"ok":"app.morvane.launcher"})"},
      {"plugin:deep-link|get_current", "{}", R"({"ok":null})"},
      {"plugin:event|listen", R"({"event":"deep-link://new-url","handler":3})", R"({"ok":3})"},
      {"plugin:event|emit", R"({"event":"bad name!","payload":1})", R"({"err":"invalid event name `bad name!`"})"},
      {"plugin:opener|open_url", R"({"url":"file:///etc/passwd"})",
       R"({"err":"Not allowed to open url file:///etc/passwd"})"},
      {"plugin:opener|open_url", R"x({"url":"javascript:alert(1)"})x",
       R"x({"err":"Not allowed to open url javascript:alert(1)"})x"},
      {"plugin:opener|open_url", R"({"url":"https://example.com/","with":"sh"})",
       R"({"err":"Opening with a chosen program is not allowed"})"},
      {"plugin:opener|open_path", R"({"path":"/etc/passwd"})", R"({"err":"Not allowed to open path /etc/passwd"})"},
      {"plugin:opener|open_path", R"({"path":")" + data + R"(/../../tmp"})",
       R"({"err":"Not allowed to open path )" + data + R"(/../../tmp"})"},
      {"plugin:opener|reveal_item_in_dir", R"({"path":"/etc"})", R"({"err":"Not allowed to open path /etc"})"},
      {"plugin:updater|check", "{}", R"({"err":"Command plugin:updater|check not allowed by ACL"})"},
      {"plugin:dialog|open", R"({"options":{}})", R"({"err":"window not found"})"},
      {"plugin:window|inner_size", R"({"label":"main"})", R"({"err":"window not found"})"},
  };
  // EXPECT rather than ASSERT, so one wrong answer does not hide the rows after it.
  for (const auto& c : cases) EXPECT_EQ(launcher.invoke(c.cmd, c.args).body, c.answer) << c.cmd << " " << c.args;
}

TEST(ShellThroughBridge, ServesTheEmbeddedInterfaceUnderItsPolicy) {
  TempDataRoot root;
  LauncherProcess launcher(TOVEL_LAUNCHER_BIN, root);
  // The server is on this machine, so a proxy set in the system must not get in between.
  http::Client client(http::ClientOptions{.use_system_proxy = false});
  auto page = client.send({.url = launcher.base_url() + "/"});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<div id=\"window\"></div>"), std::string::npos);
  std::string policy;
  // Header names are case-insensitive, so both usual spellings count. Without the header the
  // policy stays empty and both checks below fail.
  for (const auto& [k, v] : page->headers) {
    if (k == "content-security-policy" || k == "Content-Security-Policy") policy = v;
  }
  EXPECT_TRUE(policy.starts_with("default-src 'self' ipc: ipc://localhost; img-src 'self' asset: asset://localhost"))
      << policy;
  // Only the hash's prefix is compared, since the rest changes with the script it covers.
  EXPECT_NE(policy.find("script-src 'self' 'sha256-"), std::string::npos) << policy;
  // The page's token never comes from the server: the page is public, the token is not in it.
  EXPECT_EQ(page->body.find(launcher.token()), std::string::npos);
  // An unknown asset must give a plain 404, not the interface's page.
  auto missing = client.send({.url = launcher.base_url() + "/assets/nothing.js"});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "asset not found");
}

}  // namespace
}  // namespace tovel
