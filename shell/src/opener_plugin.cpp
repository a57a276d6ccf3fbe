// `opener`: web, mail and phone addresses in the system's handler; files and
// folders in scope opened or shown in the file manager.

#include <gio/gio.h>

#include <filesystem>

#include <fmt/format.h>

#include "desktop_commands.hpp"
#include "tovel/core/command_body.hpp"
#include "tovel/core/process.hpp"

namespace tovel::shell {

std::expected<void, std::string> detail::open_in_handler(const std::string& uri) {
  GAppLaunchContext* context = g_app_launch_context_new();
  // The variables are removed only from the environment of the program being started; this process
  // keeps them.
  for (const auto& name : core::launcher_variables()) g_app_launch_context_unsetenv(context, name.c_str());
  GError* error = nullptr;
  bool opened = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
  g_object_unref(context);
  if (!opened) {
    std::string text = error ? error->message : "no program opens it";
    g_clear_error(&error);
    return std::unexpected(text);
  }
  return {};
}

namespace {

using core::CommandOutcome;
using core::Invocation;
using core::OJson;
using detail::fail;
using detail::open_in_handler;
using detail::ShellErrorKind;

std::string file_uri(const std::filesystem::path& p) {
  gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

// Opening with a program the page names would let the page run any program.
std::optional<std::unexpected<OJson>> refuse_with(const Invocation& inv) {
  auto with = inv.arg<std::optional<OJson>>("with");
  // An argument that cannot be read is refused just like one that is given; only an empty optional
  // passes.
  if (!with || *with) return fail(ShellErrorKind::OpenWithRefused);
  return std::nullopt;
}

CommandOutcome opener_open_url(Invocation& inv) {
  auto url = inv.arg<std::string>("url");
  if (!url) return std::unexpected(url.error());
  if (auto refused = refuse_with(inv)) return *refused;
  // From here on only the checked text is used, so the handler gets the address that passed and
  // not the page's own spelling.
  auto checked = check_open_url(*url);
  if (!checked) return fail(ShellErrorKind::Refused, checked.error());
  if (auto r = open_in_handler(*checked); !r) return fail(ShellErrorKind::OpenUrlFailed, r.error());
  return OJson(nullptr);
}

// The scope is asked first, and the file URI is built from the real path it returns, not from the
// page's text.
CommandOutcome opener_open_path(Invocation& inv) {
  auto path = inv.arg<std::string>("path");
  if (!path) return std::unexpected(path.error());
  if (auto refused = refuse_with(inv)) return *refused;
  auto checked = check_open_path(*desktop_of(inv.app())->scope, *path);
  if (!checked) return fail(ShellErrorKind::Refused, checked.error());
  if (auto r = open_in_handler(file_uri(*checked)); !r) return fail(ShellErrorKind::OpenPathFailed, r.error());
  return OJson(nullptr);
}

// Asks the file manager to show the item selected; without one that answers, opens its folder.
std::expected<void, std::string> reveal(const std::filesystem::path& p) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    // The builder and the tuple made from it need no release here: g_variant_new consumes the
    // builder, and the call takes over the floating tuple.
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", file_uri(p).c_str());
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    // This drops only our reference; the session connection is shared within the process.
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return {};
    }
  }
  // The error may come from the connection or from the call, and is unset if neither failed with
  // one. It is dropped because the fallback reports its own result: for /home/a/b.txt it opens
  // /home/a.
  g_clear_error(&error);
  return open_in_handler(file_uri(p.parent_path()));
}

// Takes one "path" or a list of "paths"; when both are given, "path" wins and the list is not
// read. An empty list succeeds without showing anything.
CommandOutcome opener_reveal(Invocation& inv) {
  std::vector<std::string> paths;
  if (auto single = inv.arg<std::optional<std::string>>("path"); single && *single) {
    paths.push_back(**single);
  } else if (auto many = inv.arg<std::optional<std::vector<std::string>>>("paths"); many && *many) {
    paths = **many;
  } else {
    return std::unexpected(
        inv.invalid_args("path", fmt::format("command {} missing required key path", inv.command())));
  }
  // Each path is checked just before it is shown, so a refusal or failure ends the command with
  // the earlier items already on screen.
  auto scope = desktop_of(inv.app())->scope;
  for (const auto& p : paths) {
    auto checked = check_open_path(*scope, p);
    if (!checked) return fail(ShellErrorKind::Refused, checked.error());
    if (auto r = reveal(*checked); !r) return fail(ShellErrorKind::RevealFailed, r.error());
  }
  return OJson(nullptr);
}

}  // namespace

core::Plugin make_opener_plugin() {
  core::Plugin p{"opener", {}, {}, {}};
  p.setup = [](core::AppHandle& app) { desktop_of(app); };
  p.commands.emplace_back("open_url", opener_open_url);
  p.commands.emplace_back("open_path", opener_open_path);
  p.commands.emplace_back("reveal_item_in_dir", opener_reveal);
  return p;
}

}  // namespace tovel::shell
