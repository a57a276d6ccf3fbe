// The launcher's real window on a private desktop (Xvfb and a session bus of its own).

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <gdk/gdk.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <thread>
#include <vector>

#include "tovel/core/atomic_file.hpp"
#include "tovel/testing/desktop_session.hpp"
#include "tovel/testing/launcher_process.hpp"
#include "tovel/testing/repository_browsing.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/testing/wait_until.hpp"

namespace tovel {
namespace {

using namespace std::chrono_literals;
using testing::DesktopSession;
using testing::Process;
using testing::TempDataRoot;

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

class LauncherWindow : public ::testing::Test {
 protected:
  DesktopSession desktop;
  TempDataRoot root;

  std::map<std::string, std::string> env() const {
    auto e = desktop.env();
    e["HOME"] = root.home().string();
    e["TMPDIR"] = root.tmp().string();
    e["XDG_DATA_HOME"] = (root.home() / ".local/share").string();
    e["XDG_CONFIG_HOME"] = (root.home() / ".config").string();
    return e;
  }

  std::unique_ptr<Process> start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), TOVEL_LAUNCHER_BIN);
    return std::make_unique<Process>(args, env());
  }

  testing::RunResult tool(std::vector<std::string> argv) { return testing::run(std::move(argv), desktop.env()); }

  std::string window_id() {
    std::string id;
    testing::wait_until(
        [&] {
          auto r = tool({"xdotool", "search", "--onlyvisible", "--name", "^Tovel Launcher$"});
          if (r.exit_code == 0 && !r.output.empty()) id = r.output.substr(0, r.output.find('\n'));
          return !id.empty();
        },
        10s);
    return id;
  }

  Geometry geometry(const std::string& id) {
    auto r = tool({"xwininfo", "-id", id});
    Geometry g;
    std::smatch m;
    auto field = [&](const char* name) {
      std::regex re(std::string(name) + R"(:\s+(-?\d+))");
      return std::regex_search(r.output, m, re) ? std::stoi(m[1]) : -1;
    };
    g.x = field("Absolute upper-left X");
    g.y = field("Absolute upper-left Y");
    g.width = field("Width");
    g.height = field("Height");
    return g;
  }

  // Until the page has drawn itself and holds still: after "Frontend loaded" the background fades in and the
  // title bar slides down, which on a busy machine can take much longer than the animations' own 0.8 s. The
  // window counts as settled once three readings 250 ms apart agree and it is no longer the black of a window
  // with nothing drawn yet.
  void wait_until_settled(const Geometry& g) {
    std::vector<double> readings;
    bool settled = testing::wait_until(
        [&] {
          readings.push_back(screenshot(g, ""));
          std::this_thread::sleep_for(250ms);
          if (readings.size() < 3) return false;
          auto last = readings.end() - 3;
          return *last > 1 && std::abs(last[0] - last[1]) < 0.05 && std::abs(last[1] - last[2]) < 0.05;
        },
        60s);
    EXPECT_TRUE(settled) << "the window never held still";
  }

  void click(int x, int y) {
    auto r = tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1", "sleep", "0.6"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
  }

  // The window's part of the screen as it is now, written as a PNG when named; its mean brightness (0 to 255).
  double screenshot(const Geometry& g, const std::string& name) {
    GdkDisplay* display = gdk_display_manager_open_display(gdk_display_manager_get(), desktop.display().c_str());
    EXPECT_NE(display, nullptr);
    if (!display) return -1;
    GdkWindow* screen = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(screen, g.x, g.y, g.width, g.height);
    EXPECT_NE(shot, nullptr);
    double sum = 0;
    if (shot) {
      if (!name.empty()) {
        std::filesystem::create_directories(TOVEL_SCREENSHOT_DIR);
        auto file = std::filesystem::path(TOVEL_SCREENSHOT_DIR) / (name + ".png");
        EXPECT_TRUE(gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr));
      }
      const guchar* pixels = gdk_pixbuf_read_pixels(shot);
      int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
      for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
          const guchar* p = pixels + y * stride + x * channels;
          sum += (p[0] + p[1] + p[2]) / 3.0;
        }
      }
      g_object_unref(shot);
    }
    gdk_display_close(display);
    return sum / (static_cast<double>(g.width) * g.height);
  }

  // Presses at one point, moves to another and lets go, the way a player drags. `hold` is how long the button
  // stays down before the pointer moves: a title-bar drag starts only once the page's press has gone through the
  // bridge to the window, which on a busy machine takes a while.
  void drag(int x1, int y1, int x2, int y2, const char* hold = "0.3") {
    auto r = tool({"xdotool",
                   "mousemove",
                   std::to_string(x1),
                   std::to_string(y1),
                   "mousedown",
                   "1",
                   "sleep",
                   hold,
                   "mousemove",
                   std::to_string((x1 + x2) / 2),
                   std::to_string((y1 + y2) / 2),
                   "sleep",
                   "0.2",
                   "mousemove",
                   std::to_string(x2),
                   std::to_string(y2),
                   "sleep",
                   "0.3",
                   "mouseup",
                   "1",
                   "sleep",
                   "0.5"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
  }
};

TEST_F(LauncherWindow, OpensFramelessCentredAtItsSizeAndNeverSmaller) {
  auto launcher = start();
  // The page came from the embedded assets and its start-up commands were answered through the web view.
  ASSERT_TRUE(launcher->wait_for_output("[webview][INFO] Frontend loaded")) << launcher->output();
  auto id = window_id();
  ASSERT_FALSE(id.empty());
  auto g = geometry(id);
  EXPECT_EQ(g.width, 840);
  EXPECT_EQ(g.height, 532);
  EXPECT_EQ(g.x, (1280 - 840) / 2);
  EXPECT_EQ(g.y, (800 - 532) / 2);

  // The window asks window managers for no decorations, and for 840 by 532 at least.
  auto hints = tool({"xprop", "-id", id, "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS"}).output;
  EXPECT_NE(hints.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0,"), std::string::npos) << hints;
  EXPECT_NE(hints.find("program specified minimum size: 840 by 532"), std::string::npos) << hints;

  // Its bottom-right corner resizes it: larger works, smaller stops at the minimum.
  int right = g.x + g.width - 2, bottom = g.y + g.height - 2;
  drag(right, bottom, right + 80, bottom + 60);
  auto larger = geometry(id);
  EXPECT_EQ(larger.width, 920);
  EXPECT_EQ(larger.height, 592);
  drag(right + 80, bottom + 60, right - 300, bottom - 200);
  auto smallest = geometry(id);
  EXPECT_EQ(smallest.width, 840);
  EXPECT_EQ(smallest.height, 532);

  // The page's title bar moves the window (pressed between the page buttons and the search field, which
  // grows with the window and starts at 30% of its width), once the page has drawn its title bar.
  wait_until_settled(smallest);
  drag(g.x + 180, g.y + 15, g.x + 280, g.y + 115, "1.5");
  auto moved = geometry(id);
  EXPECT_EQ(moved.x, g.x + 100);
  EXPECT_EQ(moved.y, g.y + 100);
}

TEST_F(LauncherWindow, SecondStartHandsItsDeepLinkOverAndEnds) {
  auto first = start();
  ASSERT_TRUE(first->wait_for_output("Frontend loaded")) << first->output();
  auto profiles = root.data_root() / "launcher_profiles.json";
  ASSERT_TRUE(core::write_file_atomic(profiles, "changed by the player"));

  auto second = start({"tovel-launcher://oauth2/microsoft/callback?code=x"});
  auto status = second->wait(20s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << second->output();
  EXPECT_TRUE(first->wait_for_output("Received deep link tovel-launcher://oauth2/microsoft/callback"))
      << first->output();
  EXPECT_TRUE(first->running());
  // The code never reaches a log.
  EXPECT_EQ(first->output().find("code=x"), std::string::npos);
  EXPECT_EQ(second->output().find("code=x"), std::string::npos);
  // The second start touched nothing: no temporary folder of its own, the profile file as it was.
  EXPECT_EQ(root.launcher_temp_folders().size(), 1u);
  EXPECT_EQ(core::read_file(profiles).value(), "changed by the player");
}

TEST_F(LauncherWindow, DeepLinksThatAreNotUtf8NeitherEndTheWindowNorComeBeforeTheStartUpLines) {
  // Overlong, surrogate, F5 lead byte, lone continuation.
  const std::string broken = "\xC0\xAF\xED\xA0\x80\xF5\x80\x80\x80\x80";
  auto first = start({"tovel-launcher://first/" + broken});
  ASSERT_TRUE(first->wait_for_output("Frontend loaded")) << first->output();
  auto out = first->output();
  auto starting = out.find("Tovel Launcher is starting up");
  auto received = out.find("Received deep link tovel-launcher://first/");
  ASSERT_NE(received, std::string::npos) << out;
  EXPECT_LT(starting, received) << out;

  auto second = start({"tovel-launcher://second/" + broken});
  auto status = second->wait(20s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << second->output();
  EXPECT_TRUE(first->wait_for_output("Received deep link tovel-launcher://second/")) << first->output();
  // The page got the event (and asked for the start's link) and the window is still there.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(first->running()) << first->output();
  EXPECT_FALSE(window_id().empty());
  // Nothing on the way to the page threw.
  EXPECT_EQ(first->output().find("[shell][ERROR]"), std::string::npos) << first->output();
}

TEST_F(LauncherWindow, ClosingTheWindowClearsTheTemporaryFolderOnce) {
  auto launcher = start();
  ASSERT_TRUE(launcher->wait_for_output("Frontend loaded")) << launcher->output();
  ASSERT_EQ(root.launcher_temp_folders().size(), 1u);
  auto id = window_id();
  auto g = geometry(id);
  wait_until_settled(g);
  // The page's close button, at the right end of its title bar.
  auto r = tool({"xdotool", "mousemove", std::to_string(g.x + g.width - 20), std::to_string(g.y + 18), "click", "1"});
  ASSERT_EQ(r.exit_code, 0);
  auto status = launcher->wait(20s);
  ASSERT_TRUE(status) << launcher->output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(root.launcher_temp_folders().empty());
  auto log = core::read_file(root.data_root() / "logs" / "tovel-launcher.log");
  ASSERT_TRUE(log);
  EXPECT_EQ(testing::count_occurrences(*log, "Temporary files cleared"), 1) << *log;
  EXPECT_EQ(testing::count_occurrences(*log, "Could not clear temp foler"), 0) << *log;
}

TEST_F(LauncherWindow, RegistersItsUrlSchemeWithTheDesktop) {
  auto launcher = start();
  ASSERT_TRUE(launcher->wait_for_output("Frontend loaded")) << launcher->output();
  auto mimeapps = root.home() / ".config" / "mimeapps.list";
  testing::wait_until([&] { return std::filesystem::exists(mimeapps); }, 10s);
  auto text = core::read_file(mimeapps);
  ASSERT_TRUE(text) << launcher->output();
  EXPECT_NE(text->find("x-scheme-handler/tovel-launcher=tovel-launcher-handler.desktop"), std::string::npos);
  auto entry = core::read_file(root.home() / ".local/share/applications/tovel-launcher-handler.desktop");
  ASSERT_TRUE(entry);
  EXPECT_NE(entry->find(std::string("Exec=\"") + TOVEL_LAUNCHER_BIN + "\" %u"), std::string::npos) << *entry;
}

// A loopback port nobody listens on now.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

bool accepts_connections(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return connected;
}

// A driven window obeys whoever reaches its inspector port, so the port opens only for a test's WebDriver on
// 127.0.0.1 that the test asked for; an inspector variable alone, in a player's environment, opens nothing.
TEST_F(LauncherWindow, OpensItsInspectorPortOnlyForAnAutomationATestAskedFor) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;  // "{port}" stands for the port
    bool open;
    const char* line;  // a line the log must hold, or nullptr
  };
  const Case cases[] = {
      {"a normal start", {}, false, nullptr},
      {"an inspector variable alone", {{"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:{port}"}}, false, nullptr},
      {"the inspector's web server alone", {{"WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:{port}"}}, false, nullptr},
      {"asked for with a driver on every address",
       {{"TOVEL_AUTOMATION", "1"}, {"WEBKIT_INSPECTOR_SERVER", "0.0.0.0:{port}"}},
       false,
       "Automation was asked for and is off: the WebDriver's address is not 127.0.0.1"},
      {"asked for with the inspector's web server",
       {{"TOVEL_AUTOMATION", "1"}, {"WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:{port}"}},
       false,
       "Automation was asked for and is off: no WebDriver started this program"},
      {"asked for by a test's driver",
       {{"TOVEL_AUTOMATION", "1"}, {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:{port}"}},
       true,
       "Automation is on: the WebDriver at 127.0.0.1:"},
  };
  for (const auto& c : cases) {
    int port = free_port();
    ASSERT_GT(port, 0);
    auto e = env();
    for (auto [key, value] : c.env) {
      auto at = value.find("{port}");
      if (at != std::string::npos) value.replace(at, 6, std::to_string(port));
      e[key] = value;
    }
    Process launcher({TOVEL_LAUNCHER_BIN}, e);
    ASSERT_TRUE(launcher.wait_for_output("Frontend loaded")) << c.name << "\n" << launcher.output();
    EXPECT_EQ(accepts_connections(port), c.open) << c.name;
    if (c.line) {
      EXPECT_NE(launcher.output().find(c.line), std::string::npos) << c.name << "\n" << launcher.output();
    }
    if (!c.open) {
      EXPECT_EQ(launcher.output().find("Automation is on"), std::string::npos) << c.name;
    }
    launcher.signal(SIGTERM);
    ASSERT_TRUE(launcher.wait(20s)) << c.name;
  }
}

// Pictures of the real window for people to look at (the build folder's app/screenshots), in the light and
// dark palettes, in English and in Chinese; the palettes are checked by the brightness of the window.
TEST_F(LauncherWindow, ScreenshotsOfTheGamePageAndSettingsInBothPalettesAndLanguages) {
  std::filesystem::create_directories(root.data_root() / "instances" / "survival");
  ASSERT_TRUE(core::write_file_atomic(root.data_root() / "instances" / "survival" / "instance.toml",
                                      "name = \"Survival\"\n\n[runtime]\nminecraft = \"1.21.1\"\n"
                                      "mod_loader_type = \"Fabric\"\nmod_loader_version = \"0.16.5\"\n"
                                      "\n[launch_config]\nenable_instance_specific_settings = false\n"));
  struct Run {
    std::string config, suffix;
    bool dark;
  };
  const Run runs[] = {
      {"language = \"en_us\"\n", "", false},
      {"language = \"zh_cn\"\n\n[appearance]\npalette_follow_system = false\npalette = \"Mocha\"\n", "-dark-zh_cn",
       true},
  };
  for (const auto& run : runs) {
    ASSERT_TRUE(core::write_file_atomic(root.data_root() / "config.toml", run.config));
    auto launcher = start();
    ASSERT_TRUE(launcher->wait_for_output("Frontend loaded")) << launcher->output();
    auto g = geometry(window_id());
    wait_until_settled(g);
    double game = screenshot(g, "game" + run.suffix);
    // The settings button, first on the left of the title bar.
    click(g.x + 21, g.y + 18);
    wait_until_settled(g);
    double settings = screenshot(g, "settings" + run.suffix);
    for (double brightness : {game, settings}) {
      if (run.dark) {
        EXPECT_LT(brightness, 90) << run.suffix;
      } else {
        EXPECT_GT(brightness, 170) << run.suffix;
      }
    }
    launcher->signal(SIGTERM);
    ASSERT_TRUE(launcher->wait(20s));
  }
}

// A short tone as a 16-bit mono WAV, for the music folder.
std::string tone_wav(int seconds) {
  const std::uint32_t rate = 22050, samples = rate * static_cast<std::uint32_t>(seconds);
  std::string out;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto u16 = [&](std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
  };
  out += "RIFF";
  u32(36 + samples * 2);
  out += "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
  out += "data";
  u32(samples * 2);
  for (std::uint32_t i = 0; i < samples; ++i) {
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / rate))));
  }
  return out;
}

// Pictures of the music panel playing a track of the music folder, and of the add-account dialog that the
// footer's placeholder avatar opens, in English and in Chinese with the dark palette.
TEST_F(LauncherWindow, ScreenshotsOfTheMusicPanelAndTheAddAccountDialog) {
  std::filesystem::create_directories(root.data_root() / "music");
  ASSERT_TRUE(core::write_file_atomic(root.data_root() / "music" / "Morning Tone.wav", tone_wav(60)));
  struct Run {
    std::string config, suffix;
    bool dark;
  };
  const std::string music = "\n[music]\nenabled = true\nresume_on_startup = false\n";
  const Run runs[] = {
      {"language = \"en_us\"\n" + music, "", false},
      {"language = \"zh_cn\"\n\n[appearance]\npalette_follow_system = false\npalette = \"Mocha\"\n" + music,
       "-dark-zh_cn", true},
  };
  for (const auto& run : runs) {
    ASSERT_TRUE(core::write_file_atomic(root.data_root() / "config.toml", run.config));
    auto launcher = start();
    ASSERT_TRUE(launcher->wait_for_output("Frontend loaded")) << launcher->output();
    auto g = geometry(window_id());
    wait_until_settled(g);
    // The title bar's music button, left of the three window buttons; then the panel's play button.
    click(g.x + g.width - 138, g.y + 17);
    click(g.x + g.width - 192, g.y + 157);
    // Long enough for the seek bar to have moved on.
    std::this_thread::sleep_for(2s);
    double playing = screenshot(g, "music" + run.suffix);
    // A press beside the panel closes it; the footer's placeholder avatar opens the add-account dialog.
    click(g.x + g.width / 3, g.y + g.height / 2);
    click(g.x + 31, g.y + g.height - 31);
    wait_until_settled(g);
    double adding = screenshot(g, "account-add" + run.suffix);
    for (double brightness : {playing, adding}) {
      if (run.dark) {
        EXPECT_LT(brightness, 90) << run.suffix;
      } else {
        EXPECT_GT(brightness, 150) << run.suffix;
      }
    }
    launcher->signal(SIGTERM);
    ASSERT_TRUE(launcher->wait(20s));
  }
}

// A Modrinth project's panel in the real window, reached as a player does (the mods tile, the Modrinth tab,
// the first result), against the loopback repositories; in English and light, and in Chinese and dark.
TEST_F(LauncherWindow, ScreenshotsOfAModrinthProjectInBothPalettesAndLanguages) {
  testing::FakeModRepositories repositories;
  auto icon = core::read_file(TOVEL_ICON_PNG);
  ASSERT_TRUE(icon);
  testing::RepositoryBrowsing browsing(repositories, *icon);
  testing::FakeService nowhere;  // the game's version list: the chips keep the instance's own version
  auto endpoints = root.home() / "endpoints.toml";
  ASSERT_TRUE(core::write_file_atomic(endpoints, repositories.endpoints_toml() + "modrinth_cdn = \"" +
                                                     browsing.cdn.base_url() + "\"\ncurseforge_media = \"" +
                                                     browsing.cdn.base_url() + "\"\nversion_manifest = \"" +
                                                     nowhere.base_url() + "/manifest.json\"\n"));
  std::filesystem::create_directories(root.data_root() / "instances" / "lanterns");
  ASSERT_TRUE(core::write_file_atomic(root.data_root() / "instances" / "lanterns" / "instance.toml",
                                      "name = \"Lanterns\"\n\n[runtime]\nminecraft = \"1.20.1\"\n"
                                      "mod_loader_type = \"Fabric\"\nmod_loader_version = \"0.15.0\"\n"
                                      "\n[launch_config]\nenable_instance_specific_settings = false\n"));
  const std::pair<std::string, std::string> runs[] = {
      {"language = \"en_us\"\n\n[appearance]\npalette_follow_system = false\npalette = \"Latte\"\n", "en_us-Latte"},
      {"language = \"zh_cn\"\n\n[appearance]\npalette_follow_system = false\npalette = \"Mocha\"\n", "zh_cn-Mocha"},
  };
  for (const auto& [config, suffix] : runs) {
    ASSERT_TRUE(core::write_file_atomic(root.data_root() / "config.toml", config));
    auto e = env();
    e["TOVEL_ENDPOINTS"] = endpoints.string();
    e["TOVEL_UPDATE_BASE_URL"] = "https://127.0.0.1:9";
    Process launcher({TOVEL_LAUNCHER_BIN}, e);
    ASSERT_TRUE(launcher.wait_for_output("Frontend loaded")) << launcher.output();
    auto g = geometry(window_id());
    wait_until_settled(g);
    click(g.x + 390, g.y + 312);  // the mods tile
    wait_until_settled(g);
    click(g.x + 400, g.y + 110);  // the Modrinth tab
    // The results are drawn once their icons are asked for.
    ASSERT_TRUE(testing::wait_until([&] { return browsing.cdn.request_count() > 0; }, 20s));
    wait_until_settled(g);
    click(g.x + 560, g.y + 320);  // the first result
    auto asked = [&](const std::string& path) {
      auto all = repositories.modrinth.requests();
      return std::any_of(all.begin(), all.end(), [&](const auto& r) { return r.path == path; });
    };
    // The panel is complete once its team has answered.
    EXPECT_TRUE(testing::wait_until([&] { return asked("/v2/team/team-mr0001/members"); }, 20s))
        << "the first result's panel did not ask for its team";
    // Off the panel's controls, so that no hover or tooltip is in the picture.
    tool({"xdotool", "mousemove", std::to_string(g.x + 120), std::to_string(g.y + 90), "sleep", "1.5"});
    wait_until_settled(g);
    screenshot(g, "modrinth-project-" + suffix);
    launcher.signal(SIGTERM);
    ASSERT_TRUE(launcher.wait(20s));
    repositories.modrinth.clear_requests();
    browsing.cdn.clear_requests();
  }
}

}  // namespace
}  // namespace tovel
