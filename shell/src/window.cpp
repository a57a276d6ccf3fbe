/*
 * Builds the frameless GTK window around one WebKit view and carries the traffic between its page
 * and the application. A call from the page arrives as a script message, goes to the application,
 * and its answer joins an outbox with channel messages and events; a flush on the main thread
 * hands the batch to the page as one script. Answers and channel messages carry the number of the
 * page load they belong to, so those meant for an earlier page are dropped. A shared flag tells
 * late callbacks that the window is gone. The same window also answers requests for the two custom
 * schemes, from embedded assets or from local files.
 */
#include "tovel/shell/window.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "desktop_commands.hpp"
#include "tovel/core/json.hpp"
#include "tovel/core/json_members.hpp"
#include "tovel/core/log.hpp"
#include "tovel/shell/main_thread.hpp"

namespace tovel::shell {

namespace {

constexpr std::string_view kTarget = "shell::window";
constexpr int kEdge = 5;     // thickness of the resize edges
constexpr int kCorner = 12;  // size of the resize corners

// The page's own stream of answers, channel messages and events.
class WindowSink : public EventSink {
 public:
  // The sink shares the listener table and the alive flag with the window but holds the window
  // itself by plain reference, so the flag has to be tested before the reference is used.
  WindowSink(MainWindow& w, std::shared_ptr<EventListeners> l, std::shared_ptr<std::atomic<bool>> alive)
      : window_(w), listeners_(std::move(l)), alive_(std::move(alive)) {}
  // Events without a listener stop here, before their payload is copied or a flush is scheduled.
  void event(std::string_view name, const core::OJson& payload) override {
    if (!*alive_ || !listeners_->wanted(name)) return;
    core::OJson m = core::OJson::object();
    m["event"] = std::string(name);
    m["payload"] = payload;
    // Generation 0 marks the message as tied to no page load, so a reload between this call and
    // the flush does not discard it.
    window_.post(std::move(m), 0);
  }

 private:
  MainWindow& window_;
  std::shared_ptr<EventListeners> listeners_;
  // Shared rather than read through the window: the flag can still be tested after the window has
  // been destroyed.
  std::shared_ptr<std::atomic<bool>> alive_;
};

// One channel the page passed with a call. It remembers the page load that opened it, and what it
// sends after a reload is dropped at the flush, where a new page could otherwise take it for a
// channel of its own with the same number.
class WindowChannel : public core::Channel {
 public:
  WindowChannel(std::uint32_t id, MainWindow& w, std::uint64_t generation, std::shared_ptr<std::atomic<bool>> alive)
      : core::Channel(id), window_(w), generation_(generation), alive_(std::move(alive)) {}
  void send(const core::OJson& message) override {
    if (!*alive_) return;
    core::OJson m = core::OJson::object();
    m["channel"] = id();
    m["message"] = message;
    window_.post(std::move(m), generation_);
  }

 private:
  MainWindow& window_;
  std::uint64_t generation_;
  std::shared_ptr<std::atomic<bool>> alive_;
};

// Wraps a string as GBytes without copying its contents. The string moves to the heap so that its
// buffer keeps its address, and the free function deletes it when the last reference to the bytes
// goes.
GBytes* bytes_of(std::string&& s) {
  auto* heap = new std::string(std::move(s));
  return g_bytes_new_with_free_func(
      heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
}

// Answers at least this long give their buffers back to the system when they are done.
constexpr guint64 kLargeAnswer = guint64{4} << 20;

// The first `left` bytes of another stream: the body of a local file's answer, which ends where its range does.
// The web view reads it on a worker thread (GInputStream's own asynchronous reading), a buffer at a time.
struct BoundedStream {
  // The parent instance has to stay the first member: GObject's casts between the base type and
  // this one rely on it.
  GInputStream parent;
  // Owned: set once by finish_file and released in finalize.
  GInputStream* base;
  // Bytes still to be handed out; it falls with each successful read.
  guint64 left;
  // The full length of the part, kept apart from the falling count so that finalize can still tell
  // a large answer from a small one.
  guint64 length;
};
struct BoundedStreamClass {
  GInputStreamClass parent;
};
// Generates the type's registration function and the bounded_stream_parent_class pointer, and
// expects the two functions below under exactly these names.
G_DEFINE_TYPE(BoundedStream, bounded_stream, G_TYPE_INPUT_STREAM)

void bounded_stream_init(BoundedStream* self) {
  self->base = nullptr;
  self->left = 0;
  self->length = 0;
}

// Overrides reading, closing and finalizing. Skipping is left to GInputStream, whose default reads
// and discards, so skipped bytes are counted as well.
void bounded_stream_class_init(BoundedStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = [](GObject* object) {
    auto* self = reinterpret_cast<BoundedStream*>(object);
    g_clear_object(&self->base);
    // The web view passes a body on to the page in buffers of its own, far quicker than the page takes them
    // when it is read from a file: a long track leaves that much free memory in the heap, which the allocator
    // would keep. Once the page has it, it goes back to the system.
    if (self->length >= kLargeAnswer) {
      // A one-shot timer on the main loop. It takes nothing from the stream, which is gone by the
      // time it fires.
      g_timeout_add_seconds(
          5,
          [](gpointer) -> gboolean {
            malloc_trim(0);
            return G_SOURCE_REMOVE;
          },
          nullptr);
    }
    // The parent's finalize has to run last, as it completes the destruction of the object.
    G_OBJECT_CLASS(bounded_stream_parent_class)->finalize(object);
  };
  klass->parent.read_fn = [](GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                             GError** error) -> gssize {
    auto* self = reinterpret_cast<BoundedStream*>(stream);
    // Cuts the request to what is left of the part: with 100 bytes left, a read of 8192 asks the
    // file for 100, and the read after that finds 0 left and reports the end of the stream.
    count = static_cast<gsize>(std::min<guint64>(count, self->left));
    if (count == 0) return 0;
    gssize n = g_input_stream_read(self->base, buffer, count, cancellable, error);
    // The file may return fewer bytes than asked for, so the count falls by what really came. An
    // error (-1) or an early end of the file (0) leaves it as it was and goes to the reader
    // unchanged.
    if (n > 0) self->left -= static_cast<guint64>(n);
    return n;
  };
  klass->parent.close_fn = [](GInputStream* stream, GCancellable* cancellable, GError** error) -> gboolean {
    return g_input_stream_close(reinterpret_cast<BoundedStream*>(stream)->base, cancellable, error);
  };
}

// The shared last step of an answer. The caller keeps its own reference to the stream and releases
// it afterwards; the response holds another for as long as the web view reads. The size is
// announced as the length of the body, so it has to match what the stream delivers.
void finish_stream(WebKitURISchemeRequest* request, int status, const std::string& content_type, GInputStream* stream,
                   gint64 size, const std::vector<std::pair<std::string, std::string>>& headers) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Answers from memory. The size is taken before the body is moved away, since a moved-from string
// no longer tells its old length.
void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  auto size = static_cast<gint64>(body.size());
  GBytes* bytes = bytes_of(std::move(body));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  finish_stream(request, status, content_type, stream, size, headers);
  // These drop the local references only: the response keeps the stream, the stream keeps the
  // bytes, and the bytes keep the string.
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A part of a local file, read from the file as the web view takes it: a long track is never held whole.
void finish_file(WebKitURISchemeRequest* request, int status, const std::string& content_type, const FilePart& part,
                 const std::vector<std::pair<std::string, std::string>>& headers) {
  GFile* file = g_file_new_for_path(part.path.c_str());
  GError* error = nullptr;
  GFileInputStream* in = g_file_read(file, nullptr, &error);
  g_object_unref(file);
  // A part that starts at 0 needs no seek. When a seek fails the stream is cleared, so that
  // failing to open and failing to seek share the error path below, with the reason in the same
  // error variable.
  if (in && part.offset > 0 &&
      !g_seekable_seek(G_SEEKABLE(in), static_cast<goffset>(part.offset), G_SEEK_SET, nullptr, &error)) {
    g_clear_object(&in);
  }
  if (!in) {
    log::warn(kTarget, "Could not read a local file: {}", error ? error->message : "unknown error");
    g_clear_error(&error);
    finish(request, 404, "text/plain", "asset not found", headers);
    return;
  }
  auto* stream = static_cast<BoundedStream*>(g_object_new(bounded_stream_get_type(), nullptr));
  stream->base = G_INPUT_STREAM(in);  // takes the file's stream
  stream->left = part.length;
  stream->length = part.length;
  // For a part at offset 1000 with length 500, the file stands at byte 1000, the stream ends after
  // byte 1499, and 500 is announced as the size.
  finish_stream(request, status, content_type, G_INPUT_STREAM(stream), static_cast<gint64>(part.length), headers);
  g_object_unref(stream);
}

// Where one resize strip sits in the overlay and how large it is. A width or height of -1 sets no
// size of its own and goes with a FILL alignment, which stretches the strip along that side.
struct EdgeSpec {
  GdkWindowEdge edge;
  GtkAlign halign, valign;
  int w, h;
  const char* cursor;
};

// In a window 840 pixels wide the north strip is 840 by 5. The corners come after the sides
// because later overlays lie above earlier ones: where a 12 pixel corner covers the end of a
// strip, the diagonal resize wins.
constexpr EdgeSpec kEdges[] = {
    {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, -1, kEdge, "n-resize"},
    {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kEdge, "s-resize"},
    {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, kEdge, -1, "w-resize"},
    {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, kEdge, -1, "e-resize"},
    {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, kCorner, kCorner, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, kCorner, kCorner, "ne-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, kCorner, kCorner, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, kCorner, kCorner, "se-resize"},
};

}  // namespace

// The same event may be entered under several ids, and each entry counts by itself.
void EventListeners::listen(std::uint64_t id, std::string event) {
  std::lock_guard lock(mutex_);
  entries_.emplace_back(id, std::move(event));
}

// Removes what was entered under this id; an unknown id changes nothing. If ids 1 and 2 both
// listen to one event, removing 1 leaves the event wanted.
void EventListeners::unlisten(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& e) { return e.first == id; });
}

// Compares whole names, with no patterns or prefixes.
bool EventListeners::wanted(std::string_view event) const {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e.second == event; });
}

// Called when a page load starts: the listeners belonged to the page being replaced, and the new
// one has to register its own.
void EventListeners::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

struct MainWindow::Impl {
  // Gets the window back from the signal's user data, which build sets to the window when it
  // connects this handler.
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    guard_callback("A message of the page", [&] { static_cast<MainWindow*>(self)->handle_message(result); });
  }
};

MainWindow::MainWindow(Application& app, std::shared_ptr<const EmbeddedAssets> assets,
                       std::shared_ptr<LocalScope> scope, std::shared_ptr<EventListeners> listeners,
                       WindowOptions options)
    : app_(app),
      assets_(std::move(assets)),
      scope_(std::move(scope)),
      listeners_(std::move(listeners)),
      options_(std::move(options)) {
  // Runs in the constructor's body because it needs the members initialised above: it reads the
  // options, gives the listeners to the sink and starts a load that the assets answer.
  build();
}

// The flag falls first, so that flushes and answers still under way see it before anything is
// taken apart. Destroying the widget then runs the "destroy" handler while the members still
// exist. If the user already closed the window, that handler has set window_ to null and nothing
// is destroyed twice.
MainWindow::~MainWindow() {
  *alive_ = false;
  if (sink_) app_.remove_sink(sink_);
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void MainWindow::build() {
  if (!options_.media_folder.empty()) {
    // Without it the page fetches tracks whole into Blob URLs, as before: music still plays.
    try {
      media_ =
          std::make_unique<MediaServer>(std::make_shared<LocalScope>(options_.media_folder), std::string(kAppOrigin));
    } catch (const std::exception& e) {
      log::warn(kTarget, "Music will not stream: {}", e.what());
    }
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  // The web context is the process-wide default one, and a scheme can be registered with it just
  // once, so a second window must skip this block.
  static bool schemes_registered = false;
  if (!schemes_registered) {
    // One handler per scheme for the whole process; each request finds its window through the view.
    schemes_registered = true;
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const char* s : {"tovel", "asset"}) {
      webkit_security_manager_register_uri_scheme_as_secure(security, s);
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s);
    }
    webkit_web_context_register_uri_scheme(
        context, "tovel",
        [](WebKitURISchemeRequest* request, gpointer) {
          auto* self = static_cast<MainWindow*>(
              g_object_get_data(G_OBJECT(webkit_uri_scheme_request_get_web_view(request)), "tovel-window"));
          if (!self) {
            finish(request, 404, "text/plain", "asset not found", {});
            return;
          }
          guard_callback("A request for the interface", [&] { self->serve_app(request); });
        },
        nullptr, nullptr);
    webkit_web_context_register_uri_scheme(
        context, "asset",
        [](WebKitURISchemeRequest* request, gpointer) {
          auto* self = static_cast<MainWindow*>(
              g_object_get_data(G_OBJECT(webkit_uri_scheme_request_get_web_view(request)), "tovel-window"));
          if (!self) {
            finish(request, 403, "text/plain", "asset not allowed", {});
            return;
          }
          guard_callback("A request for a local file", [&] { self->serve_local(request); });
        },
        nullptr, nullptr);
  }

  // The calls from here to the end follow an order: visual before the window is realized, signal
  // handlers and window data before the first load, and showing last.
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, options_.title.c_str());
  gtk_window_set_default_size(window_, options_.width, options_.height);
  GdkGeometry geometry{};
  // The starting size is also the smallest one: the window can grow from it but not shrink below
  // it.
  geometry.min_width = options_.width;
  geometry.min_height = options_.height;
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_resizable(window_, TRUE);
  // Transparent: the page paints the window, rounded corners included.
  gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  // A screen without an alpha visual gives null; the window then keeps its default visual and
  // cannot be transparent.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window_)))) {
    gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler is registered, so that no message can arrive without a receiver.
  // The detail after "::" has to equal the registered name.
  g_signal_connect(content, "script-message-received::tovel", G_CALLBACK(Impl::on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content, "tovel");
  // Made with g_object_new because the content manager, the context and the automation flag can be
  // set only during construction.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "web-context", context,
                                       "is-controlled-by-automation", options_.automation, nullptr));
  if (options_.automation) allow_automation(context);
  // The scheme handlers find their window through this entry. It has to be in place before the
  // first load, whose request would otherwise be answered with 404.
  g_object_set_data(G_OBJECT(view_), "tovel-window", this);
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif

  g_signal_connect(
      view_, "decide-policy",
      G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                     gpointer self) -> gboolean { return static_cast<MainWindow*>(self)->decide(decision, type); }),
      this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     // Counts a new page as soon as its load starts, before its scripts can make
                     // calls, so those calls get the new generation.
                     if (event == WEBKIT_LOAD_STARTED) static_cast<MainWindow*>(self)->new_page();
                     // The start's short-lived buffers (decompressed interface files, the first answers)
                     // leave free holes in the heap that the allocator keeps; once the page has started,
                     // they go back to the system (about 1.7 MiB at idle).
                     if (event == WEBKIT_LOAD_FINISHED) {
                       g_timeout_add_seconds(
                           5,
                           [](gpointer) -> gboolean {
                             malloc_trim(0);
                             return G_SOURCE_REMOVE;
                           },
                           nullptr);
                     }
                   }),
                   this);
  // Keeps the details of the last press for start_dragging, whose request comes from the page
  // without a GDK event. FALSE lets the press go on to the page.
  g_signal_connect(view_, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer self) -> gboolean {
                     auto* w = static_cast<MainWindow*>(self);
                     w->press_time_ = e->time;
                     w->press_button_ = static_cast<int>(e->button);
                     w->press_x_ = e->x_root;
                     w->press_y_ = e->y_root;
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer) {
                     log::error(kTarget, "The web view's process ended ({}); reloading the page",
                                reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
                     // The reload starts a load like any other, so new_page runs and answers owed
                     // to the ended page are dropped.
                     webkit_web_view_reload(v);
                   }),
                   nullptr);

  // A frameless window keeps its edges: thin strips over the page's border start a resize.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
  for (const auto& edge_box : kEdges) {
    GtkWidget* box = gtk_event_box_new();
    // Without a visible window the box takes pointer input but paints nothing over the page.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_widget_set_halign(box, edge_box.halign);
    gtk_widget_set_valign(box, edge_box.valign);
    gtk_widget_set_size_request(box, edge_box.w, edge_box.h);
    // GDK_WINDOW_EDGE_NORTH_WEST is 0 and is thus stored as a null pointer, the same as no entry;
    // reading it back still gives 0, the right edge.
    g_object_set_data(G_OBJECT(box), "edge", GINT_TO_POINTER(static_cast<int>(edge_box.edge)));
    // The names are string literals that live as long as the program, so the entry needs no
    // function to free it.
    g_object_set_data(G_OBJECT(box), "cursor", const_cast<char*>(edge_box.cursor));
    // The cursor belongs to the GDK window, which exists only once the box is realized. A theme
    // without a cursor of that name gives null, and the pointer then keeps its usual shape.
    g_signal_connect(box, "realize", G_CALLBACK(+[](GtkWidget* b, gpointer) {
                       GdkWindow* w = gtk_widget_get_window(b);
                       GdkCursor* c =
                           gdk_cursor_new_from_name(gdk_window_get_display(w),
                                                    static_cast<const char*>(g_object_get_data(G_OBJECT(b), "cursor")));
                       if (c) {
                         gdk_window_set_cursor(w, c);
                         g_object_unref(c);
                       }
                     }),
                     nullptr);
    g_signal_connect(
        box, "button-press-event", G_CALLBACK(+[](GtkWidget* b, GdkEventButton* e, gpointer self) -> gboolean {
          // Takes single presses of the left button. A double click also arrives as an event type
          // of its own, which must not start a second resize.
          if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return FALSE;
          auto edge = static_cast<GdkWindowEdge>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "edge")));
          // The window manager takes over the drag from here. It needs the position on the screen,
          // not in the box, and the time of the press.
          gtk_window_begin_resize_drag(static_cast<MainWindow*>(self)->window_, edge, static_cast<gint>(e->button),
                                       static_cast<gint>(e->x_root), static_cast<gint>(e->y_root), e->time);
          return TRUE;
        }),
        this);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), box);
    edges_.push_back(box);
  }
  gtk_container_add(GTK_CONTAINER(window_), overlay);

  g_signal_connect(window_, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
                     // A maximised or full-screen window has no edges to drag.
                     bool fixed = e->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN);
                     for (GtkWidget* b : static_cast<MainWindow*>(self)->edges_) gtk_widget_set_visible(b, !fixed);
                     return FALSE;
                   }),
                   this);
  // Reached by close() as well as by the window manager. The callback runs while the window still
  // exists; FALSE then lets GTK go on to destroy it.
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* w = static_cast<MainWindow*>(self);
                     if (w->on_close_) w->on_close_();
                     return FALSE;
                   }),
                   this);
  // The object can outlive its widgets, for instance after the user closes the window. The null
  // pointers turn later calls such as present, close and evaluate into no-ops.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* w = static_cast<MainWindow*>(self);
                     *w->alive_ = false;
                     // Its files are served only while the window lives.
                     w->media_.reset();
                     w->window_ = nullptr;
                     w->view_ = nullptr;
                   }),
                   this);

  // The sink is registered before the load starts, and the destructor takes it out again because
  // it refers to this window.
  sink_ = std::make_shared<WindowSink>(*this, listeners_, alive_);
  app_.add_sink(sink_);

  // The load comes after the handlers above, so that its first policy decision and its start are
  // not missed.
  webkit_web_view_load_uri(view_, options_.url.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// Lets a WebDriver session attach through the context. The view has to be built with the
// automation flag too, as build does, or the session could not control it.
void MainWindow::allow_automation(WebKitWebContext* context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                     WebKitApplicationInfo* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, static_cast<MainWindow*>(self)->options_.title.c_str());
                     webkit_automation_session_set_application_info(session, info);
                     webkit_application_info_unref(info);
                     // The driver's browsing context is this window: the launcher has no other.
                     g_signal_connect(session, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                        // Hands out the existing view instead of making a new one.
                                        return static_cast<MainWindow*>(self)->view_;
                                      }),
                                      self);
                     log::warn(kTarget, "A WebDriver session drives the window");
                   }),
                   this);
}

// Answers and channel messages of the old page stay in the outbox but no longer match: a call made
// in generation 3 is answered with a 3, and flush drops it once the count is 4. The listener
// table's own lock is taken inside this one, so code holding that lock must not ask for
// out_mutex_.
void MainWindow::new_page() {
  std::lock_guard lock(out_mutex_);
  ++generation_;
  listeners_->clear();
}

std::uint64_t MainWindow::generation() const {
  std::lock_guard lock(out_mutex_);
  return generation_;
}

void MainWindow::handle_message(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The page sends its calls as JSON text; a value of another type is dropped without a log line.
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  auto message = core::JsonMembers::parse(text);
  g_free(text);
  auto call_id = message ? message->get<std::uint64_t>("id") : std::nullopt;
  auto cmd = message ? message->get<std::string>("cmd") : std::nullopt;
  // The outer optional is empty when the message did not parse, and the inner value has a failure
  // state of its own. Both layers are checked here because the code below dereferences twice.
  if (!call_id || !*call_id || !cmd || !*cmd) {
    log::warn(kTarget, "The page sent a message that is not a call");
    return;
  }
  std::uint64_t id = **call_id;
  // Taken now, while the calling page is the current one. Reading it when the answer is ready
  // could give the answer to a later page.
  std::uint64_t gen = generation();
  IpcRequest request;
  request.cmd = std::move(**cmd);
  // The arguments pass on as raw JSON text, and a call without any gets an empty object.
  request.args_json = message->raw("args").value_or("{}");
  request.window_label = options_.label;
  const char* uri = webkit_web_view_get_uri(view_);
  // Judged by the address the view shows at this moment, not by anything the message claims; a
  // view without an address does not count as local.
  request.local_page = uri && is_app_page(uri);
  // Channels made for this call inherit its generation, so they fall silent together with its
  // answer when the page is replaced.
  request.channels = [this, gen, alive = alive_](std::uint32_t channel) -> core::ChannelPtr {
    return std::make_shared<WindowChannel>(channel, *this, gen, alive);
  };
  // The answer may come long after this function has returned. The flag is captured by value and
  // tested before anything touches the window.
  app_.invoke(std::move(request), [this, id, gen, alive = alive_](core::CommandOutcome outcome) {
    if (!*alive) return;
    core::OJson m = core::OJson::object();
    // The page matches an answer to its call by this id; "ok" or "err" tells it which way the call
    // ended.
    m["reply"] = id;
    if (outcome) {
      m["ok"] = std::move(*outcome);
    } else {
      m["err"] = std::move(outcome.error());
    }
    post(std::move(m), gen);
  });
}

// Queues a message and schedules at most one flush at a time. Three posts before the main loop
// gets round to it make one flush with three messages, delivered in the order they were queued.
void MainWindow::post(core::OJson message, std::uint64_t generation) {
  bool schedule = false;
  {
    std::lock_guard lock(out_mutex_);
    outbox_.emplace_back(generation, std::move(message));
    if (!flush_scheduled_) flush_scheduled_ = schedule = true;
  }
  // Scheduled after the lock is released, since flush takes the same lock.
  if (schedule) {
    run_on_main([this, alive = alive_] {
      if (*alive) flush();
    });
  }
}

void MainWindow::flush() {
  std::vector<std::pair<std::uint64_t, core::OJson>> batch;
  std::uint64_t current;
  {
    std::lock_guard lock(out_mutex_);
    // The outbox is emptied and the flag lowered under one lock. A message posted after this finds
    // the flag down and schedules its own flush; lowered any later, it could stay in the outbox
    // with no flush to come.
    batch.swap(outbox_);
    flush_scheduled_ = false;
    current = generation_;
  }
  core::OJson messages = core::OJson::array();
  for (auto& [gen, m] : batch) {
    // Generation 0: events, which belong to whatever page is shown.
    if (gen == 0 || gen == current) messages.push_back(std::move(m));
  }
  // Either the whole batch belonged to earlier pages, or the window was destroyed after the flush
  // was scheduled.
  if (messages.empty() || !view_) return;
  // As JSON text in a string, which the page reads itself: a script literal would make every integer a
  // double, rounding the 64-bit ones the configuration holds.
  const std::string text = core::dump_lossy(core::OJson(core::dump_lossy(messages)));
  evaluate("window.__TOVEL_IPC__&&window.__TOVEL_IPC__.receive(" + text + ")");
}

// Runs the script without waiting. No callback is given, so neither its result nor an error in it
// comes back here.
void MainWindow::evaluate(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Returns TRUE when it has settled the decision itself, and FALSE for other kinds, such as
// responses, which are left to WebKit's default.
int MainWindow::decide(WebKitPolicyDecision* decision, int type_code) {
  const auto type = static_cast<WebKitPolicyDecisionType>(type_code);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  // Applies to navigation inside the view; a request for a new window is refused even when it
  // names one of the application's pages.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_app_page(target) || target == "about:blank")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Every frame stays on the application's own pages. A web link the player followed opens in the system
  // browser instead; anything else (scripts, redirects, dropped files) goes nowhere.
  webkit_policy_decision_ignore(decision);
  bool web = target.starts_with("http://") || target.starts_with("https://");
  // A click on an https link opens the browser, while the same address reached by a script without
  // a user gesture is blocked and logged.
  if (web && webkit_navigation_action_is_user_gesture(action)) {
    if (auto opened = detail::open_in_handler(std::string(target)); !opened) {
      log::warn(kTarget, "Could not open a link in the browser: {}", opened.error());
    }
  } else {
    log::warn(kTarget, "Blocked navigation away from the launcher's pages");
  }
  return TRUE;
}

void MainWindow::serve_app(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request without a path is looked up as the root.
  auto asset = assets_->get(path ? path : "/");
  if (!asset) {
    finish(request, 404, "text/plain", "asset not found", {});
    return;
  }
  // The media server has an origin of its own, so the page's policy has to name it before the page
  // may play from there. Without a server the asset's policy goes out unchanged.
  auto policy = media_ ? with_media_source(asset->content_security_policy, media_->origin())
                       : std::move(asset->content_security_policy);
  finish(request, 200, asset->content_type, std::move(asset->body), {{"Content-Security-Policy", policy}});
}

std::expected<std::string, ScopeMiss> MainWindow::media_address(const std::filesystem::path& file) {
  // With no server there is nothing to stream, so the file counts as outside what the window
  // serves, whether or not it exists.
  if (!media_) return std::unexpected(ScopeMiss::Outside);
  return media_->address(file);
}

void MainWindow::serve_local(WebKitURISchemeRequest* request) {
  // The interface fetches tracks from its own origin into Blob URLs, so its origin may read the answers.
  const std::pair<std::string, std::string> cors{"Access-Control-Allow-Origin", std::string(kAppOrigin)};
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A cross-origin request with a Range header can be preceded by a preflight. It is answered from
  // here without touching a file, naming the method and header the page may use.
  if (method && std::string_view(method) == "OPTIONS") {
    finish(request, 204, "text/plain", "",
           {cors, {"Access-Control-Allow-Methods", "GET"}, {"Access-Control-Allow-Headers", "Range"}});
    return;
  }
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  constexpr std::string_view prefix = "asset://localhost";
  std::string_view path = uri.starts_with(prefix) ? uri.substr(prefix.size()) : std::string_view{};
  std::optional<std::string_view> range;
  std::string range_text;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* r = soup_message_headers_get_one(h, "Range")) {
      // Copied into a string declared outside this block, because the view in range must stay
      // valid until serve_local_file has run.
      range_text = r;
      range = range_text;
    }
  }
  auto res = serve_local_file(*scope_, path, range);
  // Added to whatever the lookup answered, errors included, so that the page can read the status
  // of a failed request too.
  res.headers.push_back(cors);
  // The lookup either names a part of a file, which is then streamed, or carries a finished body,
  // which is sent from memory.
  if (res.file) {
    finish_file(request, res.status, res.content_type, *res.file, res.headers);
  } else {
    finish(request, res.status, res.content_type, std::move(res.body), res.headers);
  }
}

void MainWindow::present() {
  if (!window_) return;
  gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
}

void MainWindow::start_dragging() {
  if (!window_) return;
  // Uses the last press recorded in build, as the window manager needs the button, screen position
  // and time of the press that began the drag.
  gtk_window_begin_move_drag(window_, press_button_, static_cast<gint>(press_x_), static_cast<gint>(press_y_),
                             press_time_);
}

void MainWindow::toggle_maximize() {
  if (!window_) return;
  // Decides by the state GTK last heard from the window manager. The resize strips follow through
  // the "window-state-event" handler, not from here.
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
}

void MainWindow::close() {
  // Asks for a close as the window manager would, so the "delete-event" handler and its callback
  // run before the window is destroyed.
  if (window_) gtk_window_close(window_);
}

}  // namespace tovel::shell
