// What the running launcher does with a second start's arguments.

#include <gtest/gtest.h>

#include "startup.hpp"
#include "tovel/core/json.hpp"
#include "tovel/core/log.hpp"
#include "tovel/shell/deep_link.hpp"
#include "tovel/shell/desktop.hpp"
#include "tovel/testing/log_recorder.hpp"

namespace tovel::app {
namespace {

// Keeps each event as its name and its payload dumped to text, so a test can compare both as plain
// strings after the call that sent them has returned.
struct Recorder : shell::EventSink {
  std::vector<std::pair<std::string, std::string>> events;
  void event(std::string_view name, const core::OJson& payload) override {
    events.emplace_back(std::string(name), payload.dump());
  }
};

// No second process is started: the callback the application holds for a second start is called
// directly, with the arguments and working folder such a start would hand over.
TEST(SecondStart, DeepLinksReachThePageAndAMissingWindowIsLoggedNotFatal) {
  testing::LogRecorder log(std::nullopt, testing::LogRecorder::Form::TargetAndMessage);
  // Shared with the plugin, so the test can read the current link after the callback has run.
  auto links =
      std::make_shared<shell::DeepLinks>(std::vector<std::string>{"tovel-launcher"}, shell::SchemeRegistration{});
  shell::Application app({shell::make_deep_link_plugin(links), shell::make_single_instance_plugin(focus_main_window)});
  app.setup_plugins();
  auto recorder = std::make_shared<Recorder>();
  app.add_sink(recorder);

  auto callback = shell::second_start_callback(app);
  ASSERT_TRUE(callback);
  // The first argument is the program's own path, as in argv. Exactly one event is expected,
  // holding the link alone.
  callback(app, {"/usr/bin/tovel-launcher", "tovel-launcher://oauth2/microsoft/callback?code=x"}, "/home/player");

  ASSERT_EQ(recorder->events.size(), 1u);
  EXPECT_EQ(recorder->events[0].first, "deep-link://new-url");
  EXPECT_EQ(recorder->events[0].second, R"(["tovel-launcher://oauth2/microsoft/callback?code=x"])");
  EXPECT_EQ(links->current().value(), std::vector<std::string>{"tovel-launcher://oauth2/microsoft/callback?code=x"});
  // No window yet: a line in the log, and the launcher goes on.
  auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[tovel_launcher] Sorry, no window found"), lines.end());
  // The page receives the link with its query, but no log line may contain the code.
  for (const auto& l : lines) EXPECT_EQ(l.find("code=x"), std::string::npos) << l;
}

}  // namespace
}  // namespace tovel::app
