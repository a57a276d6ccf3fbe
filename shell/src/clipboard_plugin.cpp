// `clipboard-manager`: text on the system clipboard. Images and HTML are not supported.

#include <gtk/gtk.h>

#include "desktop_commands.hpp"
#include "tovel/core/command_body.hpp"

namespace tovel::shell {

namespace {

using core::CommandOutcome;
using core::Invocation;
using core::OJson;
using detail::fail;
using detail::ShellErrorKind;
using detail::unsupported;
using detail::with_window;

CommandOutcome clipboard_write_text(Invocation& inv) {
  auto text = inv.arg<std::string>("text");
  if (!text) return std::unexpected(text.error());
  // The lambda borrows `text`, which outlives it because with_window returns the lambda's own
  // outcome and so has to wait for it.
  return with_window(inv, [&](MainWindow&) -> CommandOutcome {
    GtkClipboard* c = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(c, text->data(), static_cast<gint>(text->size()));
    // Without this the text would go when the program exits; a clipboard manager, where one runs,
    // is asked to keep it.
    gtk_clipboard_store(c);
    return OJson(nullptr);
  });
}

CommandOutcome clipboard_read_text(Invocation& inv) {
  return with_window(inv, [&](MainWindow&) -> CommandOutcome {
    // This runs the main loop while it waits for the clipboard's owner, so other main-thread
    // callbacks can run before it returns. Null means there was no text to be had.
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (!text) return fail(ShellErrorKind::NoClipboardText);
    // The JSON value copies the text, which is ours to free.
    OJson out(text);
    g_free(text);
    return out;
  });
}

CommandOutcome clipboard_clear(Invocation& inv) {
  return with_window(inv, [&](MainWindow&) -> CommandOutcome {
    // A text of length 0 takes the clipboard over, so it also replaces what another program had
    // put there.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "", 0);
    return OJson(nullptr);
  });
}

}  // namespace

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

}  // namespace tovel::shell
