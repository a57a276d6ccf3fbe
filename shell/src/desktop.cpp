#include "tovel/shell/desktop.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <fmt/format.h>

#include "tovel/core/log.hpp"
#include "tovel/shell/main_thread.hpp"

namespace tovel::shell {

namespace {

constexpr std::string_view kTarget = "shell";

using core::CommandOutcome;
using core::Invocation;
using core::OJson;

std::unexpected<OJson> fail(std::string text) { return std::unexpected(OJson(std::move(text))); }

// A dialog's options: the object under `options`, or the arguments themselves.
struct Options {
  OJson values;

  explicit Options(const Invocation& inv) {
    auto nested = inv.arg<std::optional<OJson>>("options");
    if (nested && *nested && (*nested)->is_object()) {
      values = std::move(**nested);
    } else {
      values = core::parse_json<OJson>(inv.args().text()).value_or(OJson::object());
    }
  }

  const OJson* find(const char* key) const {
    auto v = values.find(key);
    return v == values.end() || v->is_null() ? nullptr : &*v;
  }
  std::string string(const char* key, std::string fallback = {}) const {
    auto* v = find(key);
    return v && v->is_string() ? v->get<std::string>() : fallback;
  }
  bool flag(const char* key) const {
    auto* v = find(key);
    return v && v->is_boolean() && v->get<bool>();
  }
};

// Runs `fn` with the window on the main thread; an error when there is none (the bridge, or after closing).
template <class F>
CommandOutcome with_window(Invocation& inv, F fn) {
  auto desktop = desktop_of(inv.app());
  auto label = inv.arg<std::optional<std::string>>("label");
  if (label && *label && **label != "main") return fail("window not found");
  if (!desktop->window.load()) return fail("window not found");
  return call_on_main([&]() -> CommandOutcome {
    MainWindow* w = desktop->window.load();
    if (!w || !w->gtk_window()) return fail("window not found");
    return fn(*w);
  });
}

OJson size_json(int w, int h) { return OJson{{"width", w}, {"height", h}}; }
OJson position_json(int x, int y) { return OJson{{"x", x}, {"y", y}}; }

OJson monitor_json(GdkMonitor* m) {
  if (!m) return OJson(nullptr);
  int scale = gdk_monitor_get_scale_factor(m);
  GdkRectangle g, wa;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &wa);
  const char* model = gdk_monitor_get_model(m);
  OJson out = OJson::object();
  out["name"] = model ? OJson(model) : OJson(nullptr);
  out["size"] = size_json(g.width * scale, g.height * scale);
  out["position"] = position_json(g.x * scale, g.y * scale);
  out["workArea"] = OJson{{"position", position_json(wa.x * scale, wa.y * scale)},
                          {"size", size_json(wa.width * scale, wa.height * scale)}};
  out["scaleFactor"] = scale;
  return out;
}

GdkWindowState state_of(MainWindow& w) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()));
  return gw ? gdk_window_get_state(gw) : GdkWindowState{};
}

int scale_of(MainWindow& w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w.gtk_window())); }

// A GTK file filter for "name (ext, ext)"; patterns match either letter case.
GtkFileFilter* filter_of(const OJson& f) {
  GtkFileFilter* filter = gtk_file_filter_new();
  if (f.contains("name") && f["name"].is_string()) gtk_file_filter_set_name(filter, f["name"].get<std::string>().c_str());
  if (f.contains("extensions") && f["extensions"].is_array()) {
    for (const auto& e : f["extensions"]) {
      if (!e.is_string()) continue;
      std::string pattern = "*.";
      for (char c : e.get<std::string>()) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
          pattern += fmt::format("[{}{}]", static_cast<char>(std::tolower(c)), static_cast<char>(std::toupper(c)));
        } else if (c == '*') {
          pattern += '*';
        } else {
          pattern += c;
        }
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
  }
  return filter;
}

struct FileDialogRequest {
  GtkFileChooserAction action;
  std::string title;
  std::string default_path;
  bool multiple = false;
  OJson filters = OJson::array();
};

std::optional<std::vector<std::string>> run_file_dialog(MainWindow& w, const FileDialogRequest& r) {
  const char* accept = r.action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open";
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(r.title.empty() ? nullptr : r.title.c_str(), w.gtk_window(), r.action, accept, "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, r.multiple);
  if (r.action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& f : r.filters) {
    if (f.is_object()) gtk_file_chooser_add_filter(chooser, filter_of(f));
  }
  if (!r.default_path.empty()) {
    std::error_code ec;
    std::filesystem::path p(r.default_path);
    if (std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
      if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      if (r.action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    }
  }
  std::optional<std::vector<std::string>> picked;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    picked.emplace();
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* n = names; n; n = n->next) {
      picked->emplace_back(static_cast<char*>(n->data));
      g_free(n->data);
    }
    g_slist_free(names);
  }
  g_object_unref(dialog);
  return picked;
}

CommandOutcome dialog_open(Invocation& inv) {
  Options options(inv);
  FileDialogRequest r;
  bool directory = options.flag("directory");
  bool recursive = options.flag("recursive");
  r.action = directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  r.title = options.string("title");
  r.default_path = options.string("defaultPath");
  r.multiple = options.flag("multiple");
  if (auto* f = options.find("filters"); f && f->is_array()) r.filters = *f;
  auto desktop = desktop_of(inv.app());
  return with_window(inv, [&](MainWindow& w) -> CommandOutcome {
    auto picked = run_file_dialog(w, r);
    if (!picked || picked->empty()) return OJson(nullptr);
    // What the player picked may be shown and opened for the rest of this run.
    for (const auto& p : *picked) {
      if (directory) {
        desktop->scope->allow_directory(p, recursive);
      } else {
        desktop->scope->allow_file(p);
      }
    }
    if (!r.multiple) return OJson(picked->front());
    OJson list = OJson::array();
    for (const auto& p : *picked) list.push_back(p);
    return list;
  });
}

CommandOutcome dialog_save(Invocation& inv) {
  Options options(inv);
  FileDialogRequest r;
  r.action = GTK_FILE_CHOOSER_ACTION_SAVE;
  r.title = options.string("title");
  r.default_path = options.string("defaultPath");
  if (auto* f = options.find("filters"); f && f->is_array()) r.filters = *f;
  auto desktop = desktop_of(inv.app());
  return with_window(inv, [&](MainWindow& w) -> CommandOutcome {
    auto picked = run_file_dialog(w, r);
    if (!picked || picked->empty()) return OJson(nullptr);
    desktop->scope->allow_file(picked->front());
    return OJson(picked->front());
  });
}

CommandOutcome dialog_message(Invocation& inv) {
  auto text = inv.arg<std::string>("message");
  if (!text) return std::unexpected(text.error());
  Options options(inv);
  std::string title = options.string("title");
  std::string kind = options.string("kind", "info");
  std::string ok = options.string("okLabel", options.string("okButtonLabel", "OK"));
  return with_window(inv, [&](MainWindow& w) -> CommandOutcome {
    GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
    GtkWidget* dialog =
        gtk_message_dialog_new(w.gtk_window(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", text->c_str());
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), ok.c_str(), GTK_RESPONSE_OK);
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return OJson(response == GTK_RESPONSE_OK);
  });
}

std::expected<void, std::string> launch_uri(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "no program opens it";
    g_clear_error(&error);
    return std::unexpected(text);
  }
  return {};
}

std::string file_uri(const std::filesystem::path& p) {
  gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

// Opening with a program the page names would let the page run any program.
std::optional<std::unexpected<OJson>> refuse_with(const Invocation& inv) {
  auto with = inv.arg<std::optional<OJson>>("with");
  if (!with || *with) return fail("Opening with a chosen program is not allowed");
  return std::nullopt;
}

CommandOutcome opener_open_url(Invocation& inv) {
  auto url = inv.arg<std::string>("url");
  if (!url) return std::unexpected(url.error());
  if (auto refused = refuse_with(inv)) return *refused;
  auto checked = check_open_url(*url);
  if (!checked) return fail(checked.error());
  if (auto r = launch_uri(*checked); !r) return fail(fmt::format("Failed to open url: {}", r.error()));
  return OJson(nullptr);
}

CommandOutcome opener_open_path(Invocation& inv) {
  auto path = inv.arg<std::string>("path");
  if (!path) return std::unexpected(path.error());
  if (auto refused = refuse_with(inv)) return *refused;
  auto checked = check_open_path(*desktop_of(inv.app())->scope, *path);
  if (!checked) return fail(checked.error());
  if (auto r = launch_uri(file_uri(*checked)); !r) return fail(fmt::format("Failed to open path: {}", r.error()));
  return OJson(nullptr);
}

// Asks the file manager to show the item selected; without one that answers, opens its folder.
std::expected<void, std::string> reveal(const std::filesystem::path& p) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", file_uri(p).c_str());
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return {};
    }
  }
  g_clear_error(&error);
  return launch_uri(file_uri(p.parent_path()));
}

CommandOutcome opener_reveal(Invocation& inv) {
  std::vector<std::string> paths;
  if (auto single = inv.arg<std::optional<std::string>>("path"); single && *single) {
    paths.push_back(**single);
  } else if (auto many = inv.arg<std::optional<std::vector<std::string>>>("paths"); many && *many) {
    paths = **many;
  } else {
    return std::unexpected(inv.invalid_args("path", fmt::format("command {} missing required key path", inv.command())));
  }
  auto scope = desktop_of(inv.app())->scope;
  for (const auto& p : paths) {
    auto checked = check_open_path(*scope, p);
    if (!checked) return fail(checked.error());
    if (auto r = reveal(*checked); !r) return fail(fmt::format("Failed to reveal path: {}", r.error()));
  }
  return OJson(nullptr);
}

CommandOutcome clipboard_write_text(Invocation& inv) {
  auto text = inv.arg<std::string>("text");
  if (!text) return std::unexpected(text.error());
  return with_window(inv, [&](MainWindow&) -> CommandOutcome {
    GtkClipboard* c = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(c, text->data(), static_cast<gint>(text->size()));
    gtk_clipboard_store(c);
    return OJson(nullptr);
  });
}

CommandOutcome clipboard_read_text(Invocation& inv) {
  return with_window(inv, [&](MainWindow&) -> CommandOutcome {
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (!text) return fail("The clipboard holds no text");
    OJson out(text);
    g_free(text);
    return out;
  });
}

CommandOutcome clipboard_clear(Invocation& inv) {
  return with_window(inv, [&](MainWindow&) -> CommandOutcome {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "", 0);
    return OJson(nullptr);
  });
}

CommandOutcome unsupported(Invocation& inv) {
  return fail(fmt::format("{} is not supported on this platform", inv.command()));
}

struct SecondStartHook {
  SecondStartFn fn;
};

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

}  // namespace

std::shared_ptr<Desktop> desktop_of(core::AppHandle& app) {
  app.manage<Desktop>();
  return app.try_state<Desktop>();
}

core::Plugin make_dialog_plugin() {
  core::Plugin p{"dialog", {}, {}, {}};
  p.setup = [](core::AppHandle& app) { desktop_of(app); };
  p.commands.emplace_back("open", dialog_open);
  p.commands.emplace_back("save", dialog_save);
  p.commands.emplace_back("message", dialog_message);
  return p;
}

core::Plugin make_opener_plugin() {
  core::Plugin p{"opener", {}, {}, {}};
  p.setup = [](core::AppHandle& app) { desktop_of(app); };
  p.commands.emplace_back("open_url", opener_open_url);
  p.commands.emplace_back("open_path", opener_open_path);
  p.commands.emplace_back("reveal_item_in_dir", opener_reveal);
  return p;
}

core::Plugin make_clipboard_plugin() {
  core::Plugin p{"clipboard-manager", {}, {}, {}};
  p.setup = [](core::AppHandle& app) { desktop_of(app); };
  p.commands.emplace_back("write_text", clipboard_write_text);
  p.commands.emplace_back("read_text", clipboard_read_text);
  p.commands.emplace_back("clear", clipboard_clear);
  p.commands.emplace_back("read_image", unsupported);
  p.commands.emplace_back("write_image", unsupported);
  p.commands.emplace_back("write_html", unsupported);
  return p;
}

core::Plugin make_single_instance_plugin(SecondStartFn callback) {
  core::Plugin p{"single-instance", {}, {}, {}};
  p.setup = [callback](core::AppHandle& app) { app.manage<SecondStartHook>(SecondStartHook{callback}); };
  return p;
}

SecondStartFn second_start_callback(core::AppHandle& app) {
  auto hook = app.try_state<SecondStartHook>();
  return hook ? hook->fn : SecondStartFn{};
}

std::vector<core::Plugin> make_shell_plugins(AppIdentity identity) {
  std::vector<core::Plugin> out;

  core::Plugin app{"app", {}, {}, {}};
  app.commands.emplace_back("version", [identity](Invocation&) -> CommandOutcome { return OJson(identity.version); });
  app.commands.emplace_back("name", [identity](Invocation&) -> CommandOutcome { return OJson(identity.name); });
  app.commands.emplace_back("identifier",
                            [identity](Invocation&) -> CommandOutcome { return OJson(identity.identifier); });
  // The shell is built with the program, so it shares the program's version.
  app.commands.emplace_back("shell_version",
                            [identity](Invocation&) -> CommandOutcome { return OJson(identity.version); });
  // Not installed from a package format the program knows of.
  app.commands.emplace_back("bundle_type", [](Invocation&) -> CommandOutcome { return OJson(nullptr); });
  app.commands.emplace_back("supports_multiple_windows", [](Invocation&) -> CommandOutcome { return OJson(false); });
  // Application-level listeners are a feature of mobile systems; on the desktop there is nothing to register.
  app.commands.emplace_back("register_listener", [](Invocation&) -> CommandOutcome { return OJson(nullptr); });
  app.commands.emplace_back("remove_listener", [](Invocation&) -> CommandOutcome { return OJson(nullptr); });
  out.push_back(std::move(app));

  core::Plugin event{"event", {}, {}, {}};
  event.setup = [](core::AppHandle& a) { desktop_of(a); };
  event.commands.emplace_back("listen", [](Invocation& inv) -> CommandOutcome {
    auto name = inv.arg<std::string>("event");
    if (!name) return std::unexpected(name.error());
    auto handler = inv.arg<std::uint64_t>("handler");
    if (!handler) return std::unexpected(handler.error());
    if (!valid_event_name(*name)) return fail(fmt::format("invalid event name `{}`", *name));
    desktop_of(inv.app())->listeners->listen(*handler, *name);
    return OJson(*handler);
  });
  event.commands.emplace_back("unlisten", [](Invocation& inv) -> CommandOutcome {
    auto id = inv.arg<std::uint64_t>("eventId");
    if (!id) return std::unexpected(id.error());
    desktop_of(inv.app())->listeners->unlisten(*id);
    return OJson(nullptr);
  });
  auto emit = [](Invocation& inv) -> CommandOutcome {
    auto name = inv.arg<std::string>("event");
    if (!name) return std::unexpected(name.error());
    if (!valid_event_name(*name)) return fail(fmt::format("invalid event name `{}`", *name));
    auto payload = inv.arg<std::optional<OJson>>("payload");
    if (!payload) return std::unexpected(payload.error());
    // One window: an event for any target reaches the page.
    inv.app().emit(*name, payload->value_or(OJson(nullptr)));
    return OJson(nullptr);
  };
  event.commands.emplace_back("emit", emit);
  event.commands.emplace_back("emit_to", emit);
  out.push_back(std::move(event));

  core::Plugin window{"window", {}, {}, {}};
  window.setup = [](core::AppHandle& a) { desktop_of(a); };
  auto add = [&window](const char* name, auto fn) {
    window.commands.emplace_back(name, [fn](Invocation& inv) -> CommandOutcome { return with_window(inv, fn); });
  };
  auto flag = [&add](const char* name, auto test) {
    add(name, [test](MainWindow& w) -> CommandOutcome { return OJson(static_cast<bool>(test(w))); });
  };
  add("get_all_windows", [](MainWindow& w) -> CommandOutcome { return OJson::array({w.label()}); });
  add("title", [](MainWindow& w) -> CommandOutcome { return OJson(gtk_window_get_title(w.gtk_window())); });
  add("scale_factor", [](MainWindow& w) -> CommandOutcome { return OJson(scale_of(w)); });
  add("inner_size", [](MainWindow& w) -> CommandOutcome {
    int s = scale_of(w);
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(w.gtk_window()), &a);
    return size_json(a.width * s, a.height * s);
  });
  add("outer_size", [](MainWindow& w) -> CommandOutcome {
    int s = scale_of(w);
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()));
    GdkRectangle r{0, 0, 0, 0};
    if (gw) gdk_window_get_frame_extents(gw, &r);
    return size_json(r.width * s, r.height * s);
  });
  add("inner_position", [](MainWindow& w) -> CommandOutcome {
    int s = scale_of(w), x = 0, y = 0;
    if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()))) gdk_window_get_origin(gw, &x, &y);
    return position_json(x * s, y * s);
  });
  add("outer_position", [](MainWindow& w) -> CommandOutcome {
    int s = scale_of(w);
    GdkRectangle r{0, 0, 0, 0};
    if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()))) gdk_window_get_frame_extents(gw, &r);
    return position_json(r.x * s, r.y * s);
  });
  add("cursor_position", [](MainWindow& w) -> CommandOutcome {
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w.gtk_window()));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(d));
    int x = 0, y = 0, s = scale_of(w);
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return position_json(x * s, y * s);
  });
  add("current_monitor", [](MainWindow& w) -> CommandOutcome {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()));
    if (!gw) return OJson(nullptr);
    return monitor_json(gdk_display_get_monitor_at_window(gdk_window_get_display(gw), gw));
  });
  add("primary_monitor", [](MainWindow& w) -> CommandOutcome {
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w.gtk_window()));
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    return monitor_json(m ? m : gdk_display_get_monitor(d, 0));
  });
  add("available_monitors", [](MainWindow& w) -> CommandOutcome {
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w.gtk_window()));
    OJson list = OJson::array();
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) list.push_back(monitor_json(gdk_display_get_monitor(d, i)));
    return list;
  });
  window.commands.emplace_back("monitor_from_point", [](Invocation& inv) -> CommandOutcome {
    auto x = inv.arg<double>("x");
    if (!x) return std::unexpected(x.error());
    auto y = inv.arg<double>("y");
    if (!y) return std::unexpected(y.error());
    return with_window(inv, [&](MainWindow& w) -> CommandOutcome {
      GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w.gtk_window()));
      int s = scale_of(w);
      for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
        GdkMonitor* m = gdk_display_get_monitor(d, i);
        GdkRectangle g;
        gdk_monitor_get_geometry(m, &g);
        double px = *x / s, py = *y / s;
        if (px >= g.x && px < g.x + g.width && py >= g.y && py < g.y + g.height) return monitor_json(m);
      }
      return OJson(nullptr);
    });
  });
  add("theme", [](MainWindow&) -> CommandOutcome {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return OJson(dark ? "dark" : "light");
  });
  flag("is_focused", [](MainWindow& w) { return gtk_window_is_active(w.gtk_window()); });
  flag("is_maximized", [](MainWindow& w) { return state_of(w) & GDK_WINDOW_STATE_MAXIMIZED; });
  flag("is_minimized", [](MainWindow& w) { return state_of(w) & GDK_WINDOW_STATE_ICONIFIED; });
  flag("is_fullscreen", [](MainWindow& w) { return state_of(w) & GDK_WINDOW_STATE_FULLSCREEN; });
  flag("is_visible", [](MainWindow& w) { return gtk_widget_is_visible(GTK_WIDGET(w.gtk_window())); });
  flag("is_decorated", [](MainWindow& w) { return gtk_window_get_decorated(w.gtk_window()); });
  flag("is_resizable", [](MainWindow& w) { return gtk_window_get_resizable(w.gtk_window()); });
  flag("is_enabled", [](MainWindow& w) { return gtk_widget_is_sensitive(GTK_WIDGET(w.gtk_window())); });
  flag("is_closable", [](MainWindow& w) { return gtk_window_get_deletable(w.gtk_window()); });
  flag("is_always_on_top", [](MainWindow& w) { return state_of(w) & GDK_WINDOW_STATE_ABOVE; });
  flag("is_maximizable", [](MainWindow& w) { return gtk_window_get_resizable(w.gtk_window()); });
  flag("is_minimizable", [](MainWindow&) { return true; });
  auto act = [&add](const char* name, auto fn) {
    add(name, [fn](MainWindow& w) -> CommandOutcome {
      fn(w);
      return OJson(nullptr);
    });
  };
  act("minimize", [](MainWindow& w) { gtk_window_iconify(w.gtk_window()); });
  act("maximize", [](MainWindow& w) { gtk_window_maximize(w.gtk_window()); });
  act("unmaximize", [](MainWindow& w) { gtk_window_unmaximize(w.gtk_window()); });
  act("internal_toggle_maximize", [](MainWindow& w) { w.toggle_maximize(); });
  act("start_dragging", [](MainWindow& w) { w.start_dragging(); });
  act("close", [](MainWindow& w) { w.close(); });
  for (const char* name : {"set_fullscreen", "set_simple_fullscreen"}) {
    window.commands.emplace_back(name, [](Invocation& inv) -> CommandOutcome {
      auto value = inv.arg<bool>("value");
      if (!value) return std::unexpected(value.error());
      return with_window(inv, [&](MainWindow& w) -> CommandOutcome {
        if (*value) {
          gtk_window_fullscreen(w.gtk_window());
        } else {
          gtk_window_unfullscreen(w.gtk_window());
        }
        return OJson(nullptr);
      });
    });
  }
  // Names of mobile systems' activities and scenes; a desktop window has none.
  for (const char* name : {"activity_name", "scene_identifier"}) {
    window.commands.emplace_back(name, [](Invocation& inv) -> CommandOutcome { return unsupported(inv); });
  }
  out.push_back(std::move(window));

  core::Plugin webview{"webview", {}, {}, {}};
  webview.setup = [](core::AppHandle& a) { desktop_of(a); };
  webview.commands.emplace_back("create_webview", [](Invocation&) -> CommandOutcome {
    return fail("The launcher shows one web view, in its main window");
  });
  webview.commands.emplace_back("get_all_webviews", [](Invocation& inv) -> CommandOutcome {
    return with_window(inv, [](MainWindow& w) -> CommandOutcome {
      return OJson::array({OJson{{"label", w.label()}, {"windowLabel", w.label()}}});
    });
  });
  webview.commands.emplace_back("webview_position", [](Invocation& inv) -> CommandOutcome {
    return with_window(inv, [](MainWindow&) -> CommandOutcome { return position_json(0, 0); });
  });
  webview.commands.emplace_back("webview_size", [](Invocation& inv) -> CommandOutcome {
    return with_window(inv, [](MainWindow& w) -> CommandOutcome {
      int s = scale_of(w);
      GtkAllocation a;
      gtk_widget_get_allocation(GTK_WIDGET(w.web_view()), &a);
      return size_json(a.width * s, a.height * s);
    });
  });
  webview.commands.emplace_back("internal_toggle_devtools", [](Invocation& inv) -> CommandOutcome {
    return with_window(inv, [](MainWindow& w) -> CommandOutcome {
      // Only builds with the developer tools enabled (debug builds) have an inspector to show.
      if (webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(w.web_view()))) {
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.web_view());
        if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector)) {
          webkit_web_inspector_close(inspector);
        } else {
          webkit_web_inspector_show(inspector);
        }
      }
      return OJson(nullptr);
    });
  });
  out.push_back(std::move(webview));
  return out;
}

}  // namespace tovel::shell
