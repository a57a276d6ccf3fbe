/*
 * Sends commands straight into an Application built on test plugins and checks the answers,
 * without a bridge or a window. The first test covers the texts of the shell's own errors, the
 * second the state that handlers share.
 */
#include <gtest/gtest.h>

#include "test_plugins.hpp"
#include "tovel/shell/application.hpp"

namespace tovel::shell {
namespace {

// The defaults are those of a permitted caller, so a test names a label or locality only to be
// refused.
core::CommandOutcome call(Application& app, const std::string& cmd, const std::string& args, std::string label = "main",
                          bool local = true) {
  return app.invoke_sync({cmd, args, label, local, nullptr});
}

TEST(Application, ShellErrorsAreStrings) {
  Application app(test::plugins());
  struct Case {
    std::string cmd, args, label;
    bool local;
    std::string error;
  };
  // The rows follow a call inwards: the access list, the lookup of the command, its arguments,
  // then the state it needs. A command the list permits can still be not found, as the modrinth
  // row shows.
  const Case cases[] = {
      {"plugin:clipboard-manager|read_text", "{}", "main", true,
       "Command plugin:clipboard-manager|read_text not allowed by ACL"},
      {"plugin:folder|cmd_get_instance_root", R"({"instanceId":"a"})", "popup", true,
       "Command plugin:folder|cmd_get_instance_root not allowed by ACL"},
      {"plugin:folder|cmd_get_instance_root", R"({"instanceId":"a"})", "main", false,
       "Command plugin:folder|cmd_get_instance_root not allowed by ACL"},
      {"plugin:modrinth|cmd_spawn_download_mod_task", "{}", "main", true,
       "Command plugin:modrinth|cmd_spawn_download_mod_task not found"},
      {"nonsense", "{}", "main", true, "Command nonsense not found"},
      {"plugin:folder|cmd_get_instance_root", "{}", "main", true,
       "invalid args `instanceId` for command `cmd_get_instance_root`: command cmd_get_instance_root missing "
       "required key instanceId"},
      {"plugin:folder|cmd_get_instance_root", R"({"instanceId": 5})", "main", true,
       "invalid args `instanceId` for command `cmd_get_instance_root`: invalid type: integer `5`, expected a "
       "string at line 1 column 1"},
      {"plugin:platform|cmd_get_platform_info", "{}", "main", true,
       "state not managed for field `counter` on command `cmd_get_platform_info`. You must call `.manage()` "
       "before using this command"},
  };
  for (const auto& c : cases) {
    auto out = call(app, c.cmd, c.args, c.label, c.local);
    // A successful outcome has no error to read, so the test must stop here.
    ASSERT_FALSE(out) << c.cmd;
    ASSERT_TRUE(out.error().is_string()) << c.cmd;
    EXPECT_EQ(out.error().get<std::string>(), c.error);
  }
  auto ok = call(app, "plugin:folder|cmd_get_instance_root", R"({"instanceId":"abc"})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "/root/instances/abc");
}

TEST(Application, ManagedStateStaysOncePlaced) {
  Application app(test::plugins());
  app.manage<test::Counter>();
  app.try_state<test::Counter>()->value = 41;
  app.manage<test::Counter>();  // already there: kept
  // The answer is one above the stored 41; a fresh counter from the second manage() would not give
  // 42.
  EXPECT_EQ(*call(app, "plugin:platform|cmd_get_platform_info", "{}"), 42);
}

}  // namespace
}  // namespace tovel::shell
