#pragma once
// The main window: a GTK window without a system frame holding a WebKitGTK
// web view that shows the embedded interface from tovel://localhost/, local
// files from asset://localhost/ and talks to the back end through the script
// message handler `tovel`. Answers, channel messages and events go back to the
// page in one stream, in the order they were sent.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tovel/shell/application.hpp"
#include "tovel/shell/assets.hpp"
#include "tovel/shell/local_files.hpp"
#include "tovel/shell/media_server.hpp"

// The toolkit's types by name only: their headers are large, and only the
// files that call the toolkit include them.
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitJavascriptResult WebKitJavascriptResult;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace tovel::shell {

class EventListeners;

struct WindowOptions {
  std::string label = "main";
  std::string title = "Tovel Launcher";
  int width = 840;
  int height = 532;
  std::string url = std::string(kAppOrigin) + "/";
  // The folder whose files the page may stream as media (the music folder), from a loopback server that lives
  // as long as the window; none without it.
  std::filesystem::path media_folder;
  // A test's WebDriver may drive this window (see tovel/shell/automation.hpp for when that is allowed).
  bool automation = false;
};

class MainWindow {
 public:
  // On the main thread. The window shows itself, centred and focused.
  MainWindow(Application& app, std::shared_ptr<const EmbeddedAssets> assets, std::shared_ptr<LocalScope> scope,
             std::shared_ptr<EventListeners> listeners, WindowOptions options = {});
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  const std::string& label() const { return options_.label; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

  // Called on the main thread when the player or the page asks to close the
  // window; the window is destroyed afterwards.
  void on_close(std::function<void()> fn) { on_close_ = std::move(fn); }

  // Brings the window to the front with the keyboard focus.
  void present();
  // Moves the window with the pointer, from the press that started it.
  void start_dragging();
  void toggle_maximize();
  void close();

  // Sends a message to the page (main thread or any other); batched, in order.
  void post(core::OJson message, std::uint64_t generation);
  std::uint64_t generation() const;

  // The address the page plays a file of the media folder from (the media server's, with a ticket for it);
  // the scope's miss, or Outside when the window streams nothing.
  std::expected<std::string, ScopeMiss> media_address(const std::filesystem::path& file);

  // Runs a script in the page (tests and diagnostics).
  void evaluate(const std::string& script);

  struct Impl;

 private:
  void build();
  void allow_automation(WebKitWebContext* context);
  void flush();
  void new_page();
  void handle_message(WebKitJavascriptResult* result);
  // `type` is a WebKitPolicyDecisionType; answers whether the decision was taken (a gboolean).
  int decide(WebKitPolicyDecision* decision, int type);
  void serve_app(WebKitURISchemeRequest* request);
  void serve_local(WebKitURISchemeRequest* request);

  Application& app_;
  std::shared_ptr<const EmbeddedAssets> assets_;
  std::shared_ptr<LocalScope> scope_;
  std::shared_ptr<EventListeners> listeners_;
  WindowOptions options_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<GtkWidget*> edges_;
  std::function<void()> on_close_;
  std::shared_ptr<EventSink> sink_;
  std::unique_ptr<MediaServer> media_;

  // The last press on the page: where a move started by the page begins.
  std::uint32_t press_time_ = 0;  // GDK_CURRENT_TIME until the first press
  int press_button_ = 1;
  double press_x_ = 0, press_y_ = 0;

  mutable std::mutex out_mutex_;
  std::vector<std::pair<std::uint64_t, core::OJson>> outbox_;
  bool flush_scheduled_ = false;
  // A page load starts a new generation; answers meant for an earlier page are dropped.
  std::uint64_t generation_ = 1;
  // Cleared on the main thread when the window goes; read by worker threads
  // before they post an answer, a channel message or an event.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

// The pages' event subscriptions: only events the page listens to are sent to it.
class EventListeners {
 public:
  void listen(std::uint64_t id, std::string event);
  void unlisten(std::uint64_t id);
  bool wanted(std::string_view event) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, std::string>> entries_;
};

}  // namespace tovel::shell
