// `window`: the main window's state and actions. Sizes and positions are in physical pixels.

#include <gtk/gtk.h>

#include "desktop_commands.hpp"
#include "tovel/core/command_body.hpp"

namespace tovel::shell::detail {

// GTK and GDK measure in logical pixels, while the commands here answer in physical ones. Results
// are multiplied by this whole number: at factor 2, a window 800 wide is reported as 1600.
int scale_of(MainWindow& w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w.gtk_window())); }

namespace {

using core::CommandOutcome;
using core::Invocation;
using core::OJson;

// A null monitor becomes JSON null, so callers can pass on whatever GDK gave them without a check
// of their own. The monitor's own factor is used here, not the window's: at factor 2, a monitor at
// x 1920 and 1280 wide is reported at 3840 and 2560 wide.
OJson monitor_json(GdkMonitor* m) {
  if (!m) return OJson(nullptr);
  int scale = gdk_monitor_get_scale_factor(m);
  GdkRectangle g, wa;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &wa);
  const char* model = gdk_monitor_get_model(m);
  OJson out = OJson::object();
  // GDK may know no model name; JSON null then stands for it, and no string is built from a null
  // pointer.
  out["name"] = model ? OJson(model) : OJson(nullptr);
  out["size"] = size_json(g.width * scale, g.height * scale);
  out["position"] = position_json(g.x * scale, g.y * scale);
  out["workArea"] = OJson{{"position", position_json(wa.x * scale, wa.y * scale)},
                          {"size", size_json(wa.width * scale, wa.height * scale)}};
  out["scaleFactor"] = scale;
  return out;
}

// A window that is not yet realized has no GdkWindow. The state is then empty, so the tests that
// mask it read false.
GdkWindowState state_of(MainWindow& w) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()));
  return gw ? gdk_window_get_state(gw) : GdkWindowState{};
}

// The monitor holding a point given in physical pixels, or null.
CommandOutcome monitor_at(Invocation& inv, double x, double y) {
  return with_window(inv, [&](MainWindow& w) -> CommandOutcome {
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w.gtk_window()));
    int s = scale_of(w);
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
      GdkMonitor* m = gdk_display_get_monitor(d, i);
      GdkRectangle g;
      gdk_monitor_get_geometry(m, &g);
      // The point is divided as a double, so half pixels survive: x 1919 at factor 2 becomes
      // 959.5, still left of a monitor that starts at 960.
      double px = x / s, py = y / s;
      // The right and bottom edges are excluded. With one monitor covering 0 to 1920 and the next
      // starting at 1920, x 1920 belongs to the second alone.
      if (px >= g.x && px < g.x + g.width && py >= g.y && py < g.y + g.height) return monitor_json(m);
    }
    // A point in a gap between monitors, or beyond them, gets null and not the nearest monitor.
    return OJson(nullptr);
  });
}

}  // namespace

// Builds the command table through local helpers: add wraps a function of the window, flag one
// that answers a boolean, act one that answers nothing. Commands that take arguments are entered
// directly. The helpers hold references to locals of this function, but the stored handlers
// capture their functions by value, so nothing in the table refers back here after the return.
core::Plugin make_window_plugin() {
  core::Plugin window{"window", {}, {}, {}};
  window.setup = [](core::AppHandle& a) { desktop_of(a); };
  auto add = [&window](const char* name, auto fn) {
    window.commands.emplace_back(name, [fn](Invocation& inv) -> CommandOutcome { return with_window(inv, fn); });
  };
  auto flag = [&add](const char* name, auto test) {
    // The tests return a gboolean, a bool or a masked state. The cast makes each a JSON boolean;
    // without it, a maximized window would answer with the number of the flag bit.
    add(name, [test](MainWindow& w) -> CommandOutcome { return OJson(static_cast<bool>(test(w))); });
  };
  // The list has one entry, the label of the window at hand.
  add("get_all_windows", [](MainWindow& w) -> CommandOutcome { return OJson::array({w.label()}); });
  add("title", [](MainWindow& w) -> CommandOutcome { return OJson(gtk_window_get_title(w.gtk_window())); });
  add("scale_factor", [](MainWindow& w) -> CommandOutcome { return OJson(scale_of(w)); });
  add("inner_size", [](MainWindow& w) -> CommandOutcome {
    int s = scale_of(w);
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(w.gtk_window()), &a);
    return size_json(a.width * s, a.height * s);
  });
  // Frame extents take in the window manager's border and title bar, unlike inner_size. Before the
  // window is realized the rectangle keeps its zeros.
  add("outer_size", [](MainWindow& w) -> CommandOutcome {
    int s = scale_of(w);
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()));
    GdkRectangle r{0, 0, 0, 0};
    if (gw) gdk_window_get_frame_extents(gw, &r);
    return size_json(r.width * s, r.height * s);
  });
  // The origin is that of the window's content, without the window manager's frame; outer_position
  // starts at the frame's corner instead.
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
    // There may be no primary monitor, as on Wayland, so the first one stands in. If there is none
    // at all, monitor_json turns the null into JSON null.
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    return monitor_json(m ? m : gdk_display_get_monitor(d, 0));
  });
  add("available_monitors", [](MainWindow& w) -> CommandOutcome {
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w.gtk_window()));
    OJson list = OJson::array();
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) list.push_back(monitor_json(gdk_display_get_monitor(d, i)));
    return list;
  });
  // Entered without add, because add hands its function the window and no arguments. Here x and y
  // are read first, and monitor_at then gets the window itself.
  window.commands.emplace_back("monitor_from_point", [](Invocation& inv) -> CommandOutcome {
    return inv.with_args<double, double>([&](double x, double y) { return monitor_at(inv, x, y); }, "x", "y");
  });
  add("theme", [](MainWindow&) -> CommandOutcome {
    // This must be a gboolean: g_object_get writes an int-sized value through the pointer, which a
    // C++ bool could not hold. Only the preference is read, so a theme that is dark by name alone
    // still answers light.
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return OJson(dark ? "dark" : "light");
  });
  flag("is_focused", [](MainWindow& w) { return gtk_window_is_active(w.gtk_window()); });
  flag("is_maximized", [](MainWindow& w) { return state_of(w) & GDK_WINDOW_STATE_MAXIMIZED; });
  flag("is_minimized", [](MainWindow& w) { return state_of(w) & GDK_WINDOW_STATE_ICONIFIED; });
  flag("is_fullscreen", [](MainWindow& w) { return state_of(w) & GDK_WINDOW_STATE_FULLSCREEN; });
  // This follows the widget's visible flag, so a minimized window can still count as visible.
  flag("is_visible", [](MainWindow& w) { return gtk_widget_is_visible(GTK_WIDGET(w.gtk_window())); });
  flag("is_decorated", [](MainWindow& w) { return gtk_window_get_decorated(w.gtk_window()); });
  flag("is_resizable", [](MainWindow& w) { return gtk_window_get_resizable(w.gtk_window()); });
  flag("is_enabled", [](MainWindow& w) { return gtk_widget_is_sensitive(GTK_WIDGET(w.gtk_window())); });
  flag("is_closable", [](MainWindow& w) { return gtk_window_get_deletable(w.gtk_window()); });
  flag("is_always_on_top", [](MainWindow& w) { return state_of(w) & GDK_WINDOW_STATE_ABOVE; });
  // GTK 3 has no separate property for maximizing, so the answer is the same as for is_resizable.
  flag("is_maximizable", [](MainWindow& w) { return gtk_window_get_resizable(w.gtk_window()); });
  flag("is_minimizable", [](MainWindow&) { return true; });
  // Null says that the request was made. The window manager carries out such changes later, so
  // is_maximized asked right after maximize may still give the old state.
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
  // Both names get the same handler, with no difference in behaviour.
  for (const char* name : {"set_fullscreen", "set_simple_fullscreen"}) {
    window.commands.emplace_back(name, [](Invocation& inv) -> CommandOutcome {
      return inv.with_args<bool>(
          [&](bool value) {
            return with_window(inv, [&](MainWindow& w) -> CommandOutcome {
              if (value) {
                gtk_window_fullscreen(w.gtk_window());
              } else {
                gtk_window_unfullscreen(w.gtk_window());
              }
              return OJson(nullptr);
            });
          },
          "value");
    });
  }
  // Names of mobile systems' activities and scenes; a desktop window has none.
  for (const char* name : {"activity_name", "scene_identifier"}) {
    // The names stay registered, so a caller gets the answer of unsupported() and not the one for
    // an unknown command.
    window.commands.emplace_back(name, [](Invocation& inv) -> CommandOutcome { return unsupported(inv); });
  }
  return window;
}

}  // namespace tovel::shell::detail
