/*
 * Finds deep links among program arguments and tells the desktop which program opens a URL scheme.
 * On the first path, receive filters the arguments, stores the links under the mutex, logs them
 * redacted and may emit an event; the page can also fetch the stored links later through
 * get_current. The second path writes a desktop entry for the scheme and then makes it the default
 * through xdg-mime, in that order. The plugin's commands and the app state share one DeepLinks
 * object.
 */
#include "tovel/shell/deep_link.hpp"

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/command_body.hpp"
#include "tovel/core/log.hpp"
#include "tovel/core/process.hpp"
#include "tovel/core/shell_error.hpp"
#include "tovel/core/url.hpp"

namespace tovel::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "deep_link";

// Runs a program found on PATH and waits for it; its exit code and standard output.
std::expected<std::pair<int, std::string>, std::string> run_program(const std::vector<std::string>& argv) {
  core::ProcessSpec plan{.program = argv[0], .args = {argv.begin() + 1, argv.end()}};
  plan.stderr_mode = core::ChildStream::discard;
  // The desktop's tools answer at once; one that hangs must not hold the start for ever.
  auto r = core::run_process(std::move(plan), std::chrono::minutes(1));
  if (!r) return std::unexpected(fmt::format("{} could not be started: {}", argv[0], r.error().message()));
  if (!r->status) return std::unexpected(fmt::format("{} did not finish", argv[0]));
  // A child that ended without a normal exit, by a signal for example, counts as -1, so a test for
  // exit code 0 fails for it too.
  return std::pair{r->status->exited ? r->status->code : -1, std::move(r->out)};
}

// The folder given in the registration wins, then XDG_DATA_HOME, then HOME; a variable set to
// nothing counts as unset. With HOME=/home/u alone the result is
// /home/u/.local/share/applications. An empty path means that no folder is known.
fs::path apps_dir(const SchemeRegistration& r) {
  if (!r.apps_dir.empty()) return r.apps_dir;
  if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d) return fs::path(d) / "applications";
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".local/share/applications";
  return {};
}

// Names both the file and the default given to xdg-mime, so the two must stay the same: "foo"
// gives "foo-handler.desktop".
std::string desktop_id(std::string_view scheme) { return fmt::format("{}-handler.desktop", scheme); }

// An argument of an Exec line: quoted, with the characters the desktop-entry format reserves escaped.
std::string exec_quote(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    // A single % would start a field code such as %u, so it is doubled: a$b%c becomes "a\$b%%c".
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

}  // namespace

DeepLinks::DeepLinks(std::vector<std::string> schemes, SchemeRegistration registration)
    : schemes_(std::move(schemes)), registration_(std::move(registration)) {}

std::vector<std::string> DeepLinks::links_in(std::span<const std::string> args) const {
  std::vector<std::string> out;
  for (const auto& a : args) {
    auto url = core::Url::parse(a);
    if (!url) continue;
    // The argument is kept as it was given, not in its parsed form, and the break adds it once
    // even if a scheme is listed twice.
    for (const auto& s : schemes_) {
      if (url->scheme() == s) {
        out.push_back(a);
        break;
      }
    }
  }
  return out;
}

// Returns whether the arguments held a link, announced or not. Arguments without one leave the
// links of an earlier call in place.
bool DeepLinks::receive(core::AppHandle& app, std::span<const std::string> args, bool announce) {
  auto links = links_in(args);
  if (links.empty()) return false;
  {
    // The lock ends with this block, before the event goes out, so a listener that asks for the
    // current links does not wait on a lock held here.
    std::lock_guard lock(mutex_);
    current_ = links;
  }
  for (const auto& l : links) log::info(kTarget, "Received deep link {}", redact_url(l));
  if (announce) {
    core::OJson payload = core::OJson::array();
    for (const auto& l : links) payload.push_back(l);
    app.emit(kDeepLinkEvent, payload);
  }
  return true;
}

std::optional<std::vector<std::string>> DeepLinks::current() const {
  std::lock_guard lock(mutex_);
  // The caller gets a copy made under the lock, which a later receive cannot change.
  return current_;
}

std::string redact_url(std::string_view url) {
  // Queries and fragments often carry codes or tokens, so they are cut off; with neither present,
  // the whole URL is kept.
  auto cut = url.find_first_of("?#");
  std::string out(url.substr(0, cut));
  // Credentials in the authority go too.
  auto scheme_end = out.find("://");
  if (scheme_end != std::string::npos) {
    auto host_start = scheme_end + 3;
    auto path_start = out.find('/', host_start);
    auto at = out.rfind('@', path_start == std::string::npos ? std::string::npos : path_start);
    if (at != std::string::npos && at >= host_start) out.erase(host_start, at - host_start + 1);
  }
  return out;
}

std::string desktop_entry(const SchemeRegistration& r, std::string_view scheme) {
  // The desktop puts the link in place of %u, which therefore stays outside the quoted program
  // path. NoDisplay keeps the entry out of the menus.
  return fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nExec={} %u\nTerminal=false\nNoDisplay=true\n"
      "MimeType=x-scheme-handler/{};\n",
      r.app_name, exec_quote(r.exe.string()), scheme);
}

std::expected<void, std::string> register_url_scheme(const SchemeRegistration& r, std::string_view scheme) {
  auto dir = apps_dir(r);
  if (dir.empty()) return std::unexpected(std::string("no folder for desktop entries (HOME is not set)"));
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(fmt::format("cannot create {}: {}", dir.string(), ec.message()));
  auto file = dir / desktop_id(scheme);
  // The entry has to exist before xdg-mime is told to use it, since the default refers to it by
  // file name.
  if (auto w = core::write_file_atomic(file, desktop_entry(r, scheme), 0644); !w) {
    return std::unexpected(fmt::format("cannot write {}", file.string()));
  }
  // The cache of desktop entries is refreshed where the tool exists; xdg-mime alone decides the default.
  (void)run_program({"update-desktop-database", "-q", dir.string()});
  auto set = run_program({"xdg-mime", "default", desktop_id(scheme), fmt::format("x-scheme-handler/{}", scheme)});
  if (!set) return std::unexpected(set.error());
  if (set->first != 0) return std::unexpected(fmt::format("xdg-mime failed with exit code {}", set->first));
  return {};
}

std::expected<void, std::string> unregister_url_scheme(const SchemeRegistration& r, std::string_view scheme) {
  auto dir = apps_dir(r);
  std::error_code ec;
  // Removing a file that is not there is no error, so a second call succeeds as well. The xdg-mime
  // default is not touched, but is_url_scheme_registered also looks for the file and then answers
  // false.
  fs::remove(dir / desktop_id(scheme), ec);
  if (ec) return std::unexpected(ec.message());
  (void)run_program({"update-desktop-database", "-q", dir.string()});
  return {};
}

std::expected<bool, std::string> is_url_scheme_registered(const SchemeRegistration& r, std::string_view scheme) {
  auto query = run_program({"xdg-mime", "query", "default", fmt::format("x-scheme-handler/{}", scheme)});
  if (!query) return std::unexpected(query.error());
  // The tool ends its answer with a line break, which would make the comparison below fail.
  std::string answer = query->second;
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == ' ')) answer.pop_back();
  std::error_code ec;
  // Both must hold: the default may still name an entry whose file is gone. With `ec` passed, a
  // failed lookup counts as false and does not throw.
  return answer == desktop_id(scheme) && fs::exists(apps_dir(r) / desktop_id(scheme), ec);
}

core::Plugin make_deep_link_plugin(std::shared_ptr<DeepLinks> links) {
  core::Plugin p{"deep-link", {}, {}, {}};
  p.setup = [links](core::AppHandle& app) { app.manage<std::shared_ptr<DeepLinks>>(links); };
  p.commands.emplace_back("get_current", [links](core::Invocation&) -> core::CommandOutcome {
    auto current = links->current();
    // Null tells the page that no link has arrived yet.
    if (!current) return core::OJson(nullptr);
    core::OJson out = core::OJson::array();
    for (const auto& l : *current) out.push_back(l);
    return out;
  });
  // Wraps a function of the links and a scheme as a command: a missing or mistyped "protocol" is
  // answered with its error before the function runs. The copied pointer keeps the links alive as
  // long as the command.
  auto scheme_command = [links](auto fn) {
    return [links, fn](core::Invocation& inv) -> core::CommandOutcome {
      auto protocol = inv.arg<std::string>("protocol");
      if (!protocol) return std::unexpected(protocol.error());
      return fn(*links, *protocol);
    };
  };
  p.commands.emplace_back("register",
                          scheme_command([](const DeepLinks& l, const std::string& s) -> core::CommandOutcome {
                            auto r = register_url_scheme(l.registration(), s);
                            if (!r)
                              return core::reject(core::ShellError::with(core::ShellErrorKind::Desktop, r.error()));
                            return core::OJson(nullptr);
                          }));
  p.commands.emplace_back("unregister",
                          scheme_command([](const DeepLinks& l, const std::string& s) -> core::CommandOutcome {
                            auto r = unregister_url_scheme(l.registration(), s);
                            if (!r)
                              return core::reject(core::ShellError::with(core::ShellErrorKind::Desktop, r.error()));
                            return core::OJson(nullptr);
                          }));
  p.commands.emplace_back("is_registered",
                          scheme_command([](const DeepLinks& l, const std::string& s) -> core::CommandOutcome {
                            auto r = is_url_scheme_registered(l.registration(), s);
                            if (!r)
                              return core::reject(core::ShellError::with(core::ShellErrorKind::Desktop, r.error()));
                            return core::OJson(*r);
                          }));
  return p;
}

}  // namespace tovel::shell
