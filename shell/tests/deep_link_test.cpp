#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/json.hpp"
#include "tovel/shell/application.hpp"
#include "tovel/shell/deep_link.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::shell {
namespace {

namespace fs = std::filesystem;

struct Recorder : EventSink {
  std::vector<std::pair<std::string, std::string>> events;
  void event(std::string_view name, const core::OJson& payload) override {
    events.emplace_back(std::string(name), payload.dump());
  }
};

TEST(DeepLinks, ArgumentsOfTheSchemeBecomeTheCurrentLinksAndAnEvent) {
  auto links = std::make_shared<DeepLinks>(std::vector<std::string>{"tovel-launcher"}, SchemeRegistration{});
  Application app({make_deep_link_plugin(links)});
  app.setup_plugins();
  auto recorder = std::make_shared<Recorder>();
  app.add_sink(recorder);

  EXPECT_EQ(app.invoke_sync({.cmd = "plugin:deep-link|get_current"}).value(), nullptr);
  std::vector<std::string> none = {"/usr/bin/tovel-launcher", "--flag", "https://example.com/"};
  EXPECT_FALSE(links->receive(app, none, true));
  EXPECT_TRUE(recorder->events.empty());

  std::vector<std::string> args = {"/usr/bin/tovel-launcher", "tovel-launcher://oauth2/microsoft/callback?code=x",
                                   "other", "TOVEL-LAUNCHER://second"};
  EXPECT_TRUE(links->receive(app, args, true));
  const std::string expected = R"(["tovel-launcher://oauth2/microsoft/callback?code=x","TOVEL-LAUNCHER://second"])";
  ASSERT_EQ(recorder->events.size(), 1u);
  EXPECT_EQ(recorder->events[0].first, "deep-link://new-url");
  EXPECT_EQ(recorder->events[0].second, expected);
  EXPECT_EQ(app.invoke_sync({.cmd = "plugin:deep-link|get_current"}).value().dump(), expected);
  // The components' own registration commands are served, but the page may not call them.
  EXPECT_EQ(app.invoke_sync({.cmd = "plugin:deep-link|register", .args_json = R"({"protocol":"x"})"}).error(),
            "Command plugin:deep-link|register not allowed by ACL");
}

TEST(DeepLinks, LogFormKeepsNoCodeOrCredentials) {
  const std::pair<const char*, const char*> cases[] = {
      {"tovel-launcher://oauth2/microsoft/callback?code=x&state=y", "tovel-launcher://oauth2/microsoft/callback"},
      {"tovel-launcher://user:pass@host/p#frag", "tovel-launcher://host/p"},
      {"tovel-launcher://plain", "tovel-launcher://plain"},
  };
  for (auto [url, shown] : cases) EXPECT_EQ(redact_url(url), shown);
}

// A stand-in xdg-mime on PATH records how it was called.
struct FakeXdgMime {
  testing::TempDir bin;
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  fs::path log = bin.path() / "calls";
  explicit FakeXdgMime(int exit_code) {
    auto script = bin.path() / "xdg-mime";
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> '" << log.string() << "'\n"
                          << "[ \"$1\" = query ] && cat '" << (bin.path() / "default").string() << "' 2>/dev/null\n"
                          << "exit " << exit_code << "\n";
    fs::permissions(script, fs::perms::owner_all);
    setenv("PATH", (bin.path().string() + ":" + old_path).c_str(), 1);
  }
  ~FakeXdgMime() { setenv("PATH", old_path.c_str(), 1); }
};

TEST(UrlScheme, RegistersADesktopEntryAndMakesItTheDefault) {
  testing::TempDir apps;
  SchemeRegistration reg{"Tovel Launcher", "/opt/odd $dir/tovel \"launcher\"", apps.path()};
  FakeXdgMime xdg(0);
  ASSERT_TRUE(register_url_scheme(reg, "tovel-launcher"));
  auto entry = core::read_file(apps.path() / "tovel-launcher-handler.desktop");
  ASSERT_TRUE(entry);
  EXPECT_NE(entry->find("Exec=\"/opt/odd \\$dir/tovel \\\"launcher\\\"\" %u\n"), std::string::npos) << *entry;
  EXPECT_NE(entry->find("MimeType=x-scheme-handler/tovel-launcher;\n"), std::string::npos);
  auto calls = core::read_file(xdg.log);
  ASSERT_TRUE(calls);
  EXPECT_EQ(*calls, "default tovel-launcher-handler.desktop x-scheme-handler/tovel-launcher\n");

  EXPECT_EQ(is_url_scheme_registered(reg, "tovel-launcher").value(), false);
  ASSERT_TRUE(core::write_file_atomic(xdg.bin.path() / "default", "tovel-launcher-handler.desktop\n"));
  EXPECT_EQ(is_url_scheme_registered(reg, "tovel-launcher").value(), true);
  ASSERT_TRUE(unregister_url_scheme(reg, "tovel-launcher"));
  EXPECT_FALSE(fs::exists(apps.path() / "tovel-launcher-handler.desktop"));
}

TEST(UrlScheme, AFailingXdgMimeIsAnErrorNotAStop) {
  testing::TempDir apps;
  SchemeRegistration reg{"Tovel Launcher", "/usr/bin/tovel-launcher", apps.path()};
  FakeXdgMime xdg(3);
  auto r = register_url_scheme(reg, "tovel-launcher");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "xdg-mime failed with exit code 3");
  setenv("PATH", "/nonexistent", 1);
  auto missing = register_url_scheme(reg, "tovel-launcher");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("xdg-mime could not be started"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace tovel::shell
