#include "tovel/account/login_event.hpp"

#include <fmt/format.h>

#include "tovel/account/account_fields.hpp"
#include "tovel/core/log.hpp"

namespace tovel::account {

namespace {

// A text in double quotes with backslash escapes, as the log has always shown
// it: any other control character as \u{hex}. TOML strings (config's
// toml_string) and Java's argument files escape by their own formats' rules,
// which differ from this one and from each other past the five shared escapes.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::string_view login_job_name(LoginJob job) { return core::enum_name(job); }

TOVEL_RECORD_JSON_WRITER(WaitingProgress)
TOVEL_RECORD_VARIANT_WRITER(LoginEvent)

std::string login_event_text(const LoginEvent& v) {
  std::string out(login_job_name(v.job));
  if (v.job == LoginJob::WaitingForAuthorization) {
    out += fmt::format(" {{ user_code: {}, verification_uri: {}, expires_in: {}, interval: {} }}", debug_quoted("****"),
                       debug_quoted(v.progress.verification_uri), v.progress.expires_in, v.progress.interval);
  }
  return out;
}

void report_login_event(const core::ChannelPtr& channel, const LoginEvent& event) {
  log::info("account::microsoft::login_task", "Microsoft login progress: {}", login_event_text(event));
  if (!channel) return;
  try {
    channel->send(core::OJson(event));
  } catch (...) {
    // The page may be gone; the sign-in goes on without it.
  }
}

}  // namespace tovel::account
