#pragma once
// Deep links: URLs of the program's own schemes ("tovel-launcher://...") that
// the system hands to the program, as start arguments of the first start or
// passed on by a second start. The newest become the current links and are
// announced to the pages as the event "deep-link://new-url". They carry
// sign-in codes, so they are never logged whole.

#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tovel/core/plugin.hpp"

namespace tovel::shell {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// How the desktop learns that the program opens a scheme.
struct SchemeRegistration {
  std::string app_name;            // the entry's visible name
  std::filesystem::path exe;       // the program to start with the URL
  std::filesystem::path apps_dir;  // where the desktop entry goes; empty: $XDG_DATA_HOME/applications
};

class DeepLinks {
 public:
  DeepLinks(std::vector<std::string> schemes, SchemeRegistration registration);

  const std::vector<std::string>& schemes() const { return schemes_; }
  const SchemeRegistration& registration() const { return registration_; }

  // The arguments that parse as URLs of a configured scheme, in order.
  std::vector<std::string> links_in(std::span<const std::string> args) const;

  // Keeps the links among `args` as the current ones and, with `announce`,
  // sends them to the pages. False when there was none.
  bool receive(core::AppHandle& app, std::span<const std::string> args, bool announce);

  std::optional<std::vector<std::string>> current() const;

 private:
  std::vector<std::string> schemes_;
  SchemeRegistration registration_;
  mutable std::mutex mutex_;
  std::optional<std::vector<std::string>> current_;
};

// "tovel-launcher://oauth2/microsoft/callback?code=x" -> "tovel-launcher://oauth2/microsoft/callback".
std::string redact_url(std::string_view url);

// The desktop entry "<scheme>-handler.desktop" that opens the scheme with the
// program, made the scheme's default handler through xdg-mime.
std::expected<void, std::string> register_url_scheme(const SchemeRegistration& registration, std::string_view scheme);
std::expected<void, std::string> unregister_url_scheme(const SchemeRegistration& registration, std::string_view scheme);
std::expected<bool, std::string> is_url_scheme_registered(const SchemeRegistration& registration,
                                                          std::string_view scheme);
// The text of that entry.
std::string desktop_entry(const SchemeRegistration& registration, std::string_view scheme);

// The `deep-link` component: `get_current`, `register`, `unregister`, `is_registered`.
// Its set-up step registers the shared DeepLinks as state.
core::Plugin make_deep_link_plugin(std::shared_ptr<DeepLinks> links);

}  // namespace tovel::shell
