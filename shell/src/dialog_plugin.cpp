// `dialog`: file pickers and message boxes (GTK). A file or folder picked
// becomes reachable through the local-file scope for the rest of the run.

#include <gtk/gtk.h>

#include <cctype>
#include <filesystem>

#include <fmt/format.h>

#include "desktop_commands.hpp"
#include "tovel/core/command_body.hpp"

namespace tovel::shell {

namespace {

using core::CommandOutcome;
using core::Invocation;
using core::OJson;
using detail::with_window;

// A dialog's options: the object under `options`, or the arguments themselves.
struct Options {
  OJson values;

  explicit Options(const Invocation& inv) {
    auto nested = inv.arg<std::optional<OJson>>("options");
    if (nested && *nested && (*nested)->is_object()) {
      values = std::move(**nested);
    } else {
      // Arguments that do not parse become an empty object, so each lookup falls back to its
      // default.
      values = core::parse_json<OJson>(inv.args().text()).value_or(OJson::object());
    }
  }

  // A key set to null counts as absent. The pointer leads into `values` and is good only as long
  // as this object lives.
  const OJson* find(const char* key) const {
    auto v = values.find(key);
    return v == values.end() || v->is_null() ? nullptr : &*v;
  }
  // A value of another type gives the fallback, not an error.
  std::string string(const char* key, std::string fallback = {}) const {
    auto* v = find(key);
    return v && v->is_string() ? v->get<std::string>() : fallback;
  }
  // Only a JSON true counts; 1 and "true" are read as false.
  bool flag(const char* key) const {
    auto* v = find(key);
    return v && v->is_boolean() && v->get<bool>();
  }
};

// A GTK file filter for "name (ext, ext)"; patterns match either letter case.
GtkFileFilter* filter_of(const OJson& f) {
  GtkFileFilter* filter = gtk_file_filter_new();
  if (f.contains("name") && f["name"].is_string())
    gtk_file_filter_set_name(filter, f["name"].get<std::string>().c_str());
  if (f.contains("extensions") && f["extensions"].is_array()) {
    for (const auto& e : f["extensions"]) {
      if (!e.is_string()) continue;
      // GTK matches patterns by letter case, so each letter becomes a pair: "png" gives
      // "*.[pP][nN][gG]".
      std::string pattern = "*.";
      for (char c : e.get<std::string>()) {
        // Where char is signed, the bytes of a non-ASCII letter are negative, and isalpha is
        // undefined for those without the cast.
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
  // Has no default, so each caller sets it before the dialog runs.
  GtkFileChooserAction action;
  std::string title;
  std::string default_path;
  bool multiple = false;
  OJson filters = OJson::array();
};

// Shows the picker and blocks in a nested main loop until it is answered, so it must run on the
// main thread. Nothing is returned when the player cancels; otherwise the paths, in GTK's order.
std::optional<std::vector<std::string>> run_file_dialog(MainWindow& w, const FileDialogRequest& r) {
  const char* accept = r.action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open";
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(r.title.empty() ? nullptr : r.title.c_str(),
                                                             w.gtk_window(), r.action, accept, "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, r.multiple);
  // GTK itself asks before an existing file is chosen, so the caller gets a name the player has
  // confirmed.
  if (r.action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& f : r.filters) {
    // The chooser takes over the new filter's floating reference, so nothing is freed here.
    if (f.is_object()) gtk_file_chooser_add_filter(chooser, filter_of(f));
  }
  if (!r.default_path.empty()) {
    std::error_code ec;
    std::filesystem::path p(r.default_path);
    // With `ec` passed, a path that is missing or cannot be read is simply no directory and goes
    // to the other branch.
    if (std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
      // For "/home/u/a.txt" the dialog starts in /home/u, and a save dialog also proposes "a.txt".
      // A bare "a.txt" sets no folder. GTK accepts a proposed name only when saving.
      if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      if (r.action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    }
  }
  std::optional<std::vector<std::string>> picked;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    picked.emplace();
    // The list and each name in it belong to the caller: the names are freed one by one after
    // copying, the list itself afterwards.
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* n = names; n; n = n->next) {
      picked->emplace_back(static_cast<char*>(n->data));
      g_free(n->data);
    }
    g_slist_free(names);
  }
  // A native dialog is no widget, so it is released as a plain object.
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
  // Taken before the window is asked for, and held here so that the scope stays alive while the
  // lambda uses it.
  auto desktop = desktop_of(inv.app());
  return with_window(inv, [&](MainWindow& w) -> CommandOutcome {
    auto picked = run_file_dialog(w, r);
    // Cancelling is a normal answer, null, and not an error.
    if (!picked || picked->empty()) return OJson(nullptr);
    // What the player picked may be shown and opened for the rest of this run.
    for (const auto& p : *picked) {
      if (directory) {
        // `recursive` has a meaning only for folders; for files it is ignored.
        desktop->scope->allow_directory(p, recursive);
      } else {
        desktop->scope->allow_file(p);
      }
    }
    // The shape follows the request, not the number picked: with `multiple` set, a single file
    // still comes back as a list of one.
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
    // The path is allowed as a name; the file need not exist yet.
    desktop->scope->allow_file(picked->front());
    return OJson(picked->front());
  });
}

CommandOutcome dialog_message(Invocation& inv) {
  // The message is read from the arguments themselves, even when the other settings come nested
  // under `options`.
  auto text = inv.arg<std::string>("message");
  if (!text) return std::unexpected(text.error());
  Options options(inv);
  std::string title = options.string("title");
  std::string kind = options.string("kind", "info");
  // Two spellings are accepted: `okLabel` wins, then `okButtonLabel`, then "OK".
  std::string ok = options.string("okLabel", options.string("okButtonLabel", "OK"));
  return with_window(inv, [&](MainWindow& w) -> CommandOutcome {
    // A kind that is not known is shown as information.
    GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                          : kind == "warning" ? GTK_MESSAGE_WARNING
                                              : GTK_MESSAGE_INFO;
    // The text goes in through "%s", so a percent sign in it is shown and not read as a format.
    GtkWidget* dialog =
        gtk_message_dialog_new(w.gtk_window(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", text->c_str());
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // The dialog was made without buttons, so this is the only one and carries the caller's label.
    gtk_dialog_add_button(GTK_DIALOG(dialog), ok.c_str(), GTK_RESPONSE_OK);
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Closing the dialog without the button gives another response and so answers false.
    return OJson(response == GTK_RESPONSE_OK);
  });
}

}  // namespace

core::Plugin make_dialog_plugin() {
  core::Plugin p{"dialog", {}, {}, {}};
  // Called so that the Desktop state is in place from setup on; the result is not needed.
  p.setup = [](core::AppHandle& app) { desktop_of(app); };
  p.commands.emplace_back("open", dialog_open);
  p.commands.emplace_back("save", dialog_save);
  p.commands.emplace_back("message", dialog_message);
  return p;
}

}  // namespace tovel::shell
