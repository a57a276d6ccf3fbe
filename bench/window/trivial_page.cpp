// The smallest WebKitGTK window worth comparing with: the launcher's size, one line of HTML, and a page
// script that reports back through a script message handler, as the launcher's page does when it has mounted.
// Its web view runs its processes as the launcher's does.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "tovel/shell/web_view_environment.hpp"

namespace {

void on_loaded(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  std::printf("Frontend loaded\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  tovel::shell::prepare_web_view_environment();
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 840, 532);
  gtk_window_set_title(GTK_WINDOW(window), "Trivial page");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::loaded", G_CALLBACK(on_loaded), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "loaded");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><html><body><p>Hello</p><script>"
                            "addEventListener('load', () => webkit.messageHandlers.loaded.postMessage(''));"
                            "</script></body></html>",
                            "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
