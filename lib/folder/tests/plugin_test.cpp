#include <gtest/gtest.h>

#include "tovel/folder/plugin.hpp"
#include "tovel/testing/plugin_harness.hpp"

namespace tovel::folder {
namespace {

// A plugin answers from the context it was made with, never from the process's
// own data folder (which this test program never computes).
TEST(FolderPlugin, AnswersFromTheContextItWasMadeWith) {
  Context context;
  context.location = *layout_for(LayoutInputs{.family = platform::OsFamily::Linux,
                                              .getenv = [](const char*) { return std::optional<std::string>("/h"); },
                                              .system_temp = "/t",
                                              .temp_name = "run"});
  auto plugin = make_plugin(context);
  testing::RecordingApp app;

  auto root = testing::call_command(plugin, app, "cmd_get_instance_root", {{"instanceId", "inst"}});
  ASSERT_TRUE(root) << root.error().dump();
  EXPECT_EQ(*root, "/h/.tovel/instances/inst");

  auto location = testing::call_command(plugin, app, "cmd_get_data_location");
  ASSERT_TRUE(location) << location.error().dump();
  EXPECT_EQ((*location)["root"], "/h/.tovel");
  EXPECT_EQ((*location)["temp"], "/t/run");
}

}  // namespace
}  // namespace tovel::folder
