// The real window and web view with the embedded interface, in this process, on a private X display.

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "tovel/core/command_body.hpp"
#include "tovel/core/log.hpp"
#include "tovel/shell/desktop.hpp"
#include "tovel/shell/window.hpp"
#include "tovel/testing/desktop_session.hpp"
#include "tovel/testing/fake_service.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/testing/wait_until.hpp"
#include "tovel/ui/embedded.hpp"

namespace tovel::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A 1x1 PNG.
constexpr unsigned char kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                                  0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                  0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
                                  0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
                                  0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// What the page wrote to the log, through the real `log` command.
struct PageLog {
  // Guards lines. The methods here take it themselves, and so does the handler of the log command
  // when it adds a line.
  std::mutex mutex;
  std::vector<std::string> lines;
  bool has(const std::string& prefix) {
    std::lock_guard lock(mutex);
    for (const auto& l : lines) {
      if (l.starts_with(prefix)) return true;
    }
    return false;
  }
  // Returns a copy of the first match, or an empty string when there is none. A tag used twice in
  // one test would therefore yield its older report.
  std::string find(const std::string& prefix) {
    std::lock_guard lock(mutex);
    for (const auto& l : lines) {
      if (l.starts_with(prefix)) return l;
    }
    return {};
  }
  // Tells a second page load from the first, since the lines of a replaced window stay in the
  // list.
  std::size_t count(const std::string& prefix) {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(prefix); }));
  }
  std::string all() {
    std::lock_guard lock(mutex);
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
};

// The handlers capture root by value and share ownership of page_log, so neither depends on how
// long the caller keeps its own.
std::vector<core::Plugin> plugins(const fs::path& root, std::shared_ptr<PageLog> page_log) {
  core::Plugin folder{"folder", {}, {}, {}};
  folder.commands.emplace_back("cmd_get_data_location", [root](core::Invocation&) -> core::CommandOutcome {
    return core::OJson{{"root", root.string()}};
  });
  // Three progress messages on the call's channel, then the answer.
  folder.commands.emplace_back("cmd_get_instance_root", [](core::Invocation& inv) -> core::CommandOutcome {
    // The sends come before the return, and the order test relies on that: steps 0, 1 and 2, then
    // the answer.
    auto ch = inv.channel("channel");
    if (!ch) return std::unexpected(ch.error());
    for (int i = 0; i < 3; ++i) (*ch)->send(core::OJson{{"step", i}});
    return core::OJson("answer");
  });
  core::Plugin platform{"platform", {}, {}, {}};
  platform.commands.emplace_back("cmd_get_platform_info", [](core::Invocation&) -> core::CommandOutcome {
    return core::OJson{{"os_family", "Linux"}};
  });
  core::Plugin log{"log", {}, {}, {}};
  log.commands.emplace_back("log", [page_log](core::Invocation& inv) -> core::CommandOutcome {
    auto message = inv.arg<std::string>("message");
    if (!message) return std::unexpected(message.error());
    std::lock_guard lock(page_log->mutex);
    // The text is stored as the page sent it, tag first, which is what the prefix searches of
    // PageLog need.
    page_log->lines.push_back(*message);
    return core::OJson(nullptr);
  });
  std::vector<core::Plugin> out{folder, platform, log, make_opener_plugin(), make_dialog_plugin()};
  for (auto& p : make_shell_plugins({"Tovel Launcher", "app.morvane.launcher", "0.1.0-alpha.1"})) out.push_back(p);
  return out;
}

// Gives each test a fresh application and a window whose page has loaded, on one desktop session
// shared by the suite. Tests run scripts in the page with run(), and the scripts answer through
// the log command into page_log. The test's own thread runs the GTK main loop, so nothing in the
// window moves on unless a test pumps it.
class WebViewWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    desktop_ = new testing::DesktopSession();
    desktop_->enter();
    // A stand-in browser, the desktop's default for web addresses, notes what it was asked to open and
    // any secret of the launcher's it was given.
    home_ = new testing::TempDir();
    // With XDG_DATA_HOME set to share below, this is the folder where desktop entries of the user
    // are looked up.
    auto apps = home_->path() / "share" / "applications";
    fs::create_directories(apps);
    fs::create_directories(home_->path() / "config");
    // The second sh fills $0, so the address put in for %u becomes $1. Each opening adds one line:
    // the address, a space, then the variable's value. When the variable is not passed on, the
    // line ends right after the space.
    std::ofstream(apps / "fake-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=sh -c 'echo \"$1 "
           "${TOVEL_WINDOW_TEST_SECRET:-}\" >> "
        << (home_->path() / "opened").string() << "' sh %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::ofstream(home_->path() / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
           "x-scheme-handler/https=fake-browser.desktop\n";
    ::setenv("TOVEL_WINDOW_TEST_SECRET", "leaked", 1);
    ::setenv("XDG_DATA_HOME", (home_->path() / "share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_->path() / "config").c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    log::set_outputs({std::make_shared<log::StdoutOutput>()});
  }

  // Empty while nothing has been opened, as the file does not exist yet. The file belongs to the
  // suite, so a test should look for its own address and not compare the whole text.
  static std::string opened_in_browser() {
    std::ifstream in(home_->path() / "opened");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The order of these members matters. root and outside are made from dir, and destruction runs
  // backwards, so the window goes before the application, and the folder is removed last.
  testing::TempDir dir;
  fs::path root = dir.path() / "data";
  // A sibling of root, so that root/../outside names a real folder which the data folder does not
  // contain.
  fs::path outside = dir.path() / "outside";
  testing::FakeService web;
  std::shared_ptr<PageLog> page_log = std::make_shared<PageLog>();
  std::unique_ptr<Application> app;
  std::unique_ptr<MainWindow> window;

  void SetUp() override {
    fs::create_directories(root / "music");
    fs::create_directories(outside);
    // Each byte is the digit of its own offset, so a range can be read off the answer: bytes 2 to
    // 4 are "234".
    std::ofstream(root / "music" / "track.ogg", std::ios::binary) << "0123456789";
    std::ofstream(root / "cover.png", std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
    std::ofstream(outside / "secret.png", std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
    // Any path gets a valid image. A foreign image that fails to load was thus kept out by the
    // page and not spoiled by a bad reply.
    web.fallback([](const testing::RecordedRequest&) {
      testing::Reply r;
      r.content_type = "image/png";
      r.body.assign(reinterpret_cast<const char*>(kPng), sizeof kPng);
      return r;
    });
    app = std::make_unique<Application>(plugins(root, page_log));
    app->setup_plugins();
    auto desktop = desktop_of(*app);
    // The data folder is set before the window exists, so the page's first requests already find
    // it.
    desktop->scope->set_root(root);
    auto assets = std::make_shared<EmbeddedAssets>(ui::embedded_interface(), core::Endpoints{});
    window = std::make_unique<MainWindow>(*app, assets, desktop->scope, desktop->listeners);
    // A plain pointer that owns nothing. It has to be cleared before the window is destroyed, as
    // TearDown does.
    desktop->window = window.get();
    // Waits for a line the page itself logs. Once it is there, the page's scripts run and its
    // messages reach the shell, which run() depends on.
    ASSERT_TRUE(pump_until([&] { return page_log->has("Frontend loaded"); }, 30s)) << page_log->all();
  }

  // app is null if SetUp stopped before making it. The desktop's pointer is cleared before the
  // window it refers to is destroyed.
  void TearDown() override {
    if (app) desktop_of(*app)->window = nullptr;
    window.reset();
    // The condition never holds, so this pumps for the full 100 ms and lets work left over from
    // closing the window finish before the next test.
    pump_until([] { return false; }, 100ms);
  }

  // Runs the main loop until `done` holds or the time is up.
  static bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // Static, so it serves checks that have no window. It returns whether the condition held
    // before the limit.
    return testing::wait_until(
        [&] {
          // FALSE means an iteration does not block. The loop handles what is ready and ends when
          // nothing is, so the condition is asked after pending events have had their effect.
          while (g_main_context_iteration(nullptr, FALSE)) {
          }
          return done();
        },
        limit);
  }

  // Runs a script in the page; it reports through `report(text)`, which writes to the log.
  std::string run(const std::string& tag, const std::string& body) {
    // The body sits in an async function so that it may use await, and a thrown error is reported
    // as "failed ..." rather than left to run into the time limit. The random ids lie from 900000
    // to 900999, clear of the ids the tests watch for, such as 4242. The tag is pasted between
    // single quotes, so it must not contain one.
    std::string script =
        "(async () => { const report = (t) => window.webkit.messageHandlers.tovel.postMessage(JSON.stringify("
        "{id: 900000 + Math.floor(Math.random() * 1000), cmd: 'plugin:log|log', args: {level: 3, message: '" +
        tag + " ' + t}}));\n try {" + body + "} catch (e) { report('failed ' + e); } })()";
    // The script's own result is not used here: it may finish much later, and its report arrives
    // as a log line.
    window->evaluate(script);
    EXPECT_TRUE(pump_until([&] { return page_log->has(tag + " "); }, 20s)) << tag << "\n" << page_log->all();
    return page_log->find(tag + " ").substr(tag.size() + 1);
  }

  // A JSON string is also a JavaScript literal, with its quotes and escapes, so a path can be
  // pasted into a script as it is.
  static std::string js_string(const std::string& s) { return core::OJson(s).dump(); }

  static testing::DesktopSession* desktop_;
  static testing::TempDir* home_;
};

testing::DesktopSession* WebViewWindow::desktop_ = nullptr;
testing::TempDir* WebViewWindow::home_ = nullptr;

TEST_F(WebViewWindow, ThePageShowsWhatItsCommandsAnswered) {
  // The expected path differs from run to run, since it lies in the test's temporary folder, so a
  // value fixed in the page could not match.
  EXPECT_EQ(run("root", "report(window.__DATA_LOCATION__.root)"), root.string());
  EXPECT_EQ(run("uri", "report(location.href)"), "tovel://localhost/");
}

TEST_F(WebViewWindow, ChannelMessagesReachThePageInOrderBeforeTheAnswer) {
  // The page's receive function is wrapped: it notes what comes in, then hands the batch on
  // unchanged. Messages on channel 77 add c0, c1 and c2, and the reply to 4242 adds its text and
  // reports the list at once. A channel message arriving after the answer would be absent from the
  // report.
  auto order = run("order", R"(
    const seen = [];
    const receive = window.__TOVEL_IPC__.receive;
    window.__TOVEL_IPC__.receive = function (batch) {
      // JSON text, which the page reads without rounding its 64-bit integers.
      if (typeof batch !== 'string') report('a batch as ' + typeof batch);
      for (const m of JSON.parse(batch)) {
        if (m.channel === 77) seen.push('c' + m.message.step);
        if (m.reply === 4242) { seen.push('r:' + m.ok); report(seen.join(',')); }
      }
      return receive.call(this, batch);
    };
    window.webkit.messageHandlers.tovel.postMessage(JSON.stringify(
        {id: 4242, cmd: 'plugin:folder|cmd_get_instance_root', args: {channel: {__channel__: 77}}}));
  )");
  EXPECT_EQ(order, "c0,c1,c2,r:answer");
  // The shell's own errors arrive as text.
  EXPECT_EQ(run("acl", R"(
    const receive = window.__TOVEL_IPC__.receive;
    window.__TOVEL_IPC__.receive = function (batch) {
      for (const m of JSON.parse(batch)) if (m.reply === 4343) report(m.err);
      return receive.call(this, batch);
    };
    window.webkit.messageHandlers.tovel.postMessage(JSON.stringify({id: 4343, cmd: 'plugin:updater|check', args: {}}));
  )"),
            "Command plugin:updater|check not allowed by ACL");
}

TEST_F(WebViewWindow, TheAssetSchemeServesTheDataFolderOnly) {
  std::string track = js_string((root / "music" / "track.ogg").string());
  std::string secret = js_string((outside / "secret.png").string());
  // As text this path begins with the data folder, yet it leads out of it. Comparing prefixes
  // without resolving the dots would let it through.
  std::string escape = js_string((root / ".." / "outside" / "secret.png").string());
  auto result = run("asset",
                    "const url = (p) => 'asset://localhost/' + encodeURIComponent(p);\n"
                    "const whole = await fetch(url(" +
                        track +
                        ") + '?t=1');\n"
                        "const part = await fetch(url(" +
                        track +
                        "), {headers: {Range: 'bytes=2-4'}});\n"
                        "const out = await fetch(url(" +
                        secret +
                        "));\n"
                        "const up = await fetch(url(" +
                        escape +
                        "));\n"
                        "report([whole.status, await whole.text(), part.status, await part.text(), "
                        "out.status, up.status].join(','))");
  // Both ends of a range count, so bytes=2-4 gives three bytes and status 206. The file outside
  // gets 403 under its plain path and under the one with dots.
  EXPECT_EQ(result, "200,0123456789,206,234,403,403");
}

// Eight seconds of a 440 Hz tone, mono 16-bit at 8 kHz.
void write_tone(const fs::path& file) {
  // Gives 64000 frames of two bytes each, so 128000 bytes of sound.
  constexpr std::uint32_t rate = 8000, frames = rate * 8;
  std::ofstream out(file, std::ios::binary);
  auto u32 = [&](std::uint32_t v) {
    // WAV stores numbers with the low byte first, whatever the machine's own order: 8000 is 0x1F40
    // and is written 40 1F 00 00.
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [&](std::uint16_t v) { out.put(static_cast<char>(v & 0xFF)), out.put(static_cast<char>(v >> 8)); };
  out << "RIFF";
  // The RIFF size leaves out the first eight bytes of the file: 36 bytes of header plus 128000 of
  // sound make 128036.
  u32(36 + frames * 2);
  out << "WAVEfmt ";
  // In order: chunk length, PCM format, one channel, frames a second, bytes a second (16000),
  // bytes a frame, bits a sample. They must agree with rate and with the samples below.
  u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
  out << "data";
  u32(frames * 2);
  for (std::uint32_t i = 0; i < frames; ++i)
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440.0 * i / rate))));
}

TEST_F(WebViewWindow, ATrackOfTheAssetSchemePlaysFromABlob) {
  write_tone(root / "music" / "tone.wav");
  std::string tone = js_string((root / "music" / "tone.wav").string());
  // As the music player loads a track: the web view's media player reads no custom scheme, so the track is
  // fetched whole (the shell answers from the file as it is read) into a Blob URL the policy lets media play
  // from. The element alone: a desktop without a sound device starts no audio context.
  auto played =
      run("media",
          "let blocked = false;\n"
          "document.addEventListener('securitypolicyviolation', () => { blocked = true; });\n"
          "const answer = await fetch('asset://localhost/' + encodeURIComponent(" +
              tone +
              ") + '?t=' + Date.now());\n"
              "const a = new Audio(); a.src = URL.createObjectURL(await answer.blob());\n"
              "a.onerror = () => report('error ' + (a.error && (a.error.code + ' ' + a.error.message)));\n"
              "await a.play();\n"
              "const started = Date.now();\n"
              "while (Date.now() - started < 10000 && a.currentTime < 1) await new Promise((r) => setTimeout(r, 50));\n"
              "report([answer.status, a.currentTime >= 1, Math.round(a.duration), blocked].join(','));");
  // The duration is 64000 frames at 8000 a second, so 8. The script gives up after 10 seconds,
  // within the 20 that run() waits, so a stalled player shows as false and not as a missing
  // report.
  EXPECT_EQ(played, "200,true,8,false");
}

TEST_F(WebViewWindow, ATrackOfTheMusicFolderStreamsFromTheWindowsMediaServerWhileItLives) {
  write_tone(root / "music" / "tone.wav");
  // The window from SetUp was made without a media folder, so it is replaced by one that has it.
  window.reset();
  WindowOptions options;
  options.media_folder = root / "music";
  auto desktop = desktop_of(*app);
  window =
      std::make_unique<MainWindow>(*app, std::make_shared<EmbeddedAssets>(ui::embedded_interface(), core::Endpoints{}),
                                   desktop->scope, desktop->listeners, options);
  desktop->window = window.get();
  // The first window's line is still in the log, so only a second one shows that the new page has
  // loaded.
  ASSERT_TRUE(pump_until([&] { return page_log->count("Frontend loaded") >= 2; }, 30s)) << page_log->all();
  // Each call wraps receive once more, and the earlier wrappers still see id 4444 and report again
  // under their own tags. That does no harm while every call has a new tag, because find() returns
  // the first line.
  auto ask = [&](const std::string& tag, const fs::path& file) {
    return run(
        tag,
        "const receive = window.__TOVEL_IPC__.receive;\n"
        "window.__TOVEL_IPC__.receive = function (batch) {\n"
        "  for (const m of JSON.parse(batch)) if (m.reply === 4444) report(m.ok !== undefined ? m.ok : 'refused');\n"
        "  return receive.call(this, batch);\n"
        "};\n"
        "window.webkit.messageHandlers.tovel.postMessage(JSON.stringify({id: 4444, cmd: "
        "'plugin:webview|media_address', args: {path: " +
            js_string(file.string()) + "}}));");
  };
  // Only files of the music folder, however the path is written.
  EXPECT_EQ(ask("cover", root / "cover.png"), "refused");
  // Begins with the music folder as text but resolves to cover.png one level above it.
  EXPECT_EQ(ask("up", root / "music" / ".." / "cover.png"), "refused");
  auto address = ask("tone", root / "music" / "tone.wav");
  ASSERT_TRUE(address.starts_with("http://127.0.0.1:")) << address;
  // Keeps scheme, host and port, the part before "/asset/". The port is needed again after the
  // window is gone.
  const std::string origin = address.substr(0, address.find("/asset/"));
  // Played as the music player plays it: cross-origin with CORS, under the page's policy. Without the ticket
  // the element gets nothing.
  auto played = run("stream",
                    "let blocked = false;\n"
                    "document.addEventListener('securitypolicyviolation', () => { blocked = true; });\n"
                    "const play = async (src) => { const a = new Audio(); a.crossOrigin = 'anonymous'; a.src = src;\n"
                    "  const failed = new Promise((r) => { a.onerror = () => r('failed'); });\n"
                    "  const result = await Promise.race([a.play().then(() => 'playing', () => 'failed'), failed]);\n"
                    "  if (result !== 'playing') return result;\n"
                    "  const started = Date.now();\n"
                    "  while (Date.now() - started < 10000 && a.currentTime < 1) await new Promise((r) => "
                    "setTimeout(r, 50));\n"
                    "  a.pause(); return a.currentTime >= 1 ? 'played' : 'stuck'; };\n"
                    "const address = " +
                        js_string(address) +
                        ";\n"
                        "report([await play(address + '&t=1'), await play(address.replace(/ticket=[0-9a-f]+/, "
                        "'ticket=' + '0'.repeat(64))), blocked].join(','));");
  // The second address has its ticket replaced by 64 zeros and must fail. The last value shows
  // that the page's policy blocked neither try, so the failure came from the server's side.
  EXPECT_EQ(played, "played,failed,false");

  // The server goes with the window.
  desktop->window = nullptr;
  window.reset();
  // Leaves 100 ms of main loop for the closing to finish before the port is tried.
  pump_until([] { return false; }, 100ms);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // Searching from the end finds the colon before the port and not the one after "http".
  to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1))));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A connection that succeeds would mean something still listens on the port the window's server
  // had.
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << origin;
  ::close(fd);
}

TEST_F(WebViewWindow, ThePolicyKeepsForeignImagesAndInlineScriptsOut) {
  std::string cover = js_string((root / "cover.png").string());
  auto images = run("images",
                    "const load = (src) => new Promise((res) => { const i = new Image();"
                    " i.onload = () => res('loaded'); i.onerror = () => res('refused'); i.src = src; });\n"
                    "report([await load('asset://localhost/' + encodeURIComponent(" +
                        cover +
                        ")),"
                        " await load(" +
                        js_string(web.base_url() + "/foreign.png") + ")].join(','))");
  EXPECT_EQ(images, "loaded,refused");
  // The service would have sent a valid image, so zero requests shows that the page stopped the
  // load before anything reached the network.
  EXPECT_EQ(web.request_count(), 0u);
  // The outer script comes from the shell and runs, while the script element it adds falls under
  // the page's policy. The flag starts as false and is read after 100 ms, so it stays false unless
  // the element ran.
  auto inline_script = run("inline",
                           "window.__ran = false;\n"
                           "const s = document.createElement('script'); s.textContent = 'window.__ran = true';"
                           " document.body.appendChild(s);\n"
                           "setTimeout(() => report(String(window.__ran)), 100);");
  EXPECT_EQ(inline_script, "false");
}

TEST_F(WebViewWindow, TheWindowStaysOnTheAppsOwnPagesAndWebLinksOpenInTheBrowser) {
  // The query is there to show that the whole address reaches the browser.
  std::string link = web.base_url() + "/clicked?q=1";
  // A link the player clicks goes to the system browser through the opener.
  auto clicked = run("click", "const a = document.createElement('a'); a.href = " + js_string(link) +
                                  "; a.textContent = 'x'; document.body.appendChild(a); a.click();\n"
                                  "setTimeout(() => report(location.href), 300);");
  // The report waits 300 ms, so a navigation started by the click would have had time to change
  // the address.
  EXPECT_EQ(clicked, "tovel://localhost/");
  EXPECT_TRUE(pump_until([&] { return opened_in_browser().find(link + " ") != std::string::npos; }, 10s))
      << opened_in_browser();
  // A line break right after the space means the variable was empty in the browser's process. Had
  // it been passed on, the line would end in "leaked".
  EXPECT_NE(opened_in_browser().find(link + " \n"), std::string::npos) << opened_in_browser();
  // A script that sends the window elsewhere, or a frame of another site, gets nowhere.
  auto moved = run("nav", "location.href = " + js_string(web.base_url() + "/moved") +
                              ";\nsetTimeout(() => report(location.href), 500);");
  EXPECT_EQ(moved, "tovel://localhost/");
  auto framed =
      run("frame", "const f = document.createElement('iframe'); f.src = " + js_string(web.base_url() + "/framed") +
                       "; document.body.appendChild(f);\nsetTimeout(() => report('done'), 500);");
  EXPECT_EQ(framed, "done");
  // Asks the web view itself, besides what the page's script reported.
  EXPECT_STREQ(webkit_web_view_get_uri(window->web_view()), "tovel://localhost/");
  EXPECT_EQ(web.request_count(), 0u);
}

// Plays the player in the next file dialog: picks `path` and accepts (or gives up after ten seconds, so a
// failure cannot hold the dialog open for ever).
void pick_in_next_dialog(const fs::path& path) {
  struct Pick {
    fs::path path;
    int ticks = 0;
  };
  // Runs every 50 ms on the main loop, so it acts while the test pumps that loop and the dialog is
  // open. 200 ticks make the ten seconds. The Pick belongs to the timer, whose last function
  // deletes it once the timer is removed.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 50,
      [](gpointer data) -> gboolean {
        auto* pick = static_cast<Pick*>(data);
        GList* windows = gtk_window_list_toplevels();
        GtkWidget* dialog = nullptr;
        for (GList* w = windows; w; w = w->next) {
          // Takes any visible file chooser of this process, so two dialogs should not be open at
          // once.
          if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
            dialog = GTK_WIDGET(w->data);
          }
        }
        // Frees the list alone; the windows in it belong to GTK.
        g_list_free(windows);
        // Ticks count while no dialog is there too, so the timer ends even if none ever opens.
        // This branch returns, so a tick is counted once.
        if (!dialog) return ++pick->ticks < 200 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        if (++pick->ticks >= 200) {
          gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
          return G_SOURCE_REMOVE;
        }
        // The chooser loads the folder in the background; accept once the file is selected.
        gchar* selected = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        // The chooser returns a new string, or null while nothing is selected, so null is tested
        // before the comparison.
        bool ready = selected && pick->path == selected;
        g_free(selected);
        if (!ready) {
          // The selection takes effect later, so it is asked for again on each tick until the
          // chooser reports the same path.
          gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), pick->path.c_str());
          return G_SOURCE_CONTINUE;
        }
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        return G_SOURCE_REMOVE;
      },
      new Pick{path}, [](gpointer data) { delete static_cast<Pick*>(data); });
}

TEST_F(WebViewWindow, AFilePickedInADialogMayBeShownForTheRestOfTheRun) {
  std::string secret = js_string((outside / "secret.png").string());
  std::string before =
      run("before", "report((await fetch('asset://localhost/' + encodeURIComponent(" + secret + "))).status)");
  EXPECT_EQ(before, "403");
  // Must be set up before the script opens the dialog, because run() does not return until the
  // dialog has been answered.
  pick_in_next_dialog(outside / "secret.png");
  auto picked = run("picked", R"(
    const receive = window.__TOVEL_IPC__.receive;
    window.__TOVEL_IPC__.receive = function (batch) {
      for (const m of JSON.parse(batch)) if (m.reply === 5151) report(JSON.stringify(m.ok ?? m.err));
      return receive.call(this, batch);
    };
    window.webkit.messageHandlers.tovel.postMessage(JSON.stringify({id: 5151, cmd: 'plugin:dialog|open',
        args: {options: {title: 'Background', filters: [{name: 'Images', extensions: ['png']}]}}}));
  )");
  // The page reports the answer as JSON, so the expected path is put into the same quoted form.
  EXPECT_EQ(picked, js_string((outside / "secret.png").string()));
  // The same address that gave 403 before the dialog now gives 200, in the same page and without a
  // reload.
  EXPECT_EQ(run("after", "report((await fetch('asset://localhost/' + encodeURIComponent(" + secret + "))).status)"),
            "200");
  // Only what was picked: its neighbours stay out.
  std::ofstream(outside / "neighbour.png") << "x";
  // The file exists in the same folder as the picked one, so 403 shows that the pick opened a
  // single file and not its folder.
  EXPECT_EQ(run("neighbour", "report((await fetch('asset://localhost/' + encodeURIComponent(" +
                                 js_string((outside / "neighbour.png").string()) + "))).status)"),
            "403");
}

}  // namespace
}  // namespace tovel::shell
