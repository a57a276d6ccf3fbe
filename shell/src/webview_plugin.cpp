// `webview`: the one web view, in the main window.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop_commands.hpp"
#include "tovel/core/command_body.hpp"

namespace tovel::shell::detail {

using core::CommandOutcome;
using core::Invocation;
using core::OJson;

core::Plugin make_webview_plugin() {
  core::Plugin webview{"webview", {}, {}, {}};
  webview.setup = [](core::AppHandle& a) { desktop_of(a); };
  // The command is still registered, but it answers with the one-web-view error without looking at
  // its arguments.
  webview.commands.emplace_back("create_webview",
                                [](Invocation&) -> CommandOutcome { return fail(ShellErrorKind::OneWebView); });
  // An absent or unusable path ends here with the argument's own error. Otherwise the window turns
  // the path into an address; its two kinds of miss share one error kind and differ in their text.
  webview.commands.emplace_back("media_address", [](Invocation& inv) -> CommandOutcome {
    auto path = inv.arg<std::string>("path");
    if (!path) return std::unexpected(path.error());
    return with_window(inv, [&](MainWindow& w) -> CommandOutcome {
      // Without a media server the window answers Outside, so the caller then gets the "Not a file
      // the window streams" text, even for a file that exists.
      auto address = w.media_address(*path);
      if (address) return OJson(std::move(*address));
      if (address.error() == ScopeMiss::Missing) return fail(ShellErrorKind::Refused, "No such file: " + *path);
      return fail(ShellErrorKind::Refused, "Not a file the window streams: " + *path);
    });
  });
  webview.commands.emplace_back("get_all_webviews", [](Invocation& inv) -> CommandOutcome {
    return with_window(inv, [](MainWindow& w) -> CommandOutcome {
      // The view goes by its window's label, so both fields carry the same value.
      return OJson::array({OJson{{"label", w.label()}, {"windowLabel", w.label()}}});
    });
  });
  webview.commands.emplace_back("webview_position", [](Invocation& inv) -> CommandOutcome {
    // Measured from the window's own corner, which the view fills, so the answer is constant.
    return with_window(inv, [](MainWindow&) -> CommandOutcome { return position_json(0, 0); });
  });
  webview.commands.emplace_back("webview_size", [](Invocation& inv) -> CommandOutcome {
    return with_window(inv, [](MainWindow& w) -> CommandOutcome {
      // GTK allocates in logical pixels and the answer is in device pixels: 840 by 532 at scale 2
      // gives 1680 by 1064.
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
        // An inspector in a window of its own is not attached but does have a web view, so the
        // second test lets the toggle close that one too.
        if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector)) {
          webkit_web_inspector_close(inspector);
        } else {
          webkit_web_inspector_show(inspector);
        }
      }
      // Null is the answer whether the inspector was opened, closed or not available in this
      // build.
      return OJson(nullptr);
    });
  });
  return webview;
}

}  // namespace tovel::shell::detail
