#include "tovel/account/login_event.hpp"

#include <fmt/format.h>

#include "tovel/account/account_fields.hpp"
#include "tovel/core/log.hpp"

namespace tovel::account {

namespace {

constexpr std::string_view kJobNames[] = {
    "Prepare",          "RequestDeviceCode", "WaitingForAuthorization",
    "RedeemAccessToken", "XboxAuthenticate", "XstsAuthenticate",
    "MinecraftAuthenticate", "GetProfile",  "SaveAccount",
};

// A text in double quotes with backslash escapes.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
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

std::string_view login_job_name(LoginJob job) { return kJobNames[static_cast<int>(job)]; }

void to_json(core::OJson& j, LoginJob v) { j = std::string(login_job_name(v)); }
TOVEL_RECORD_JSON_WRITER(WaitingProgress)
TOVEL_RECORD_JSON_WRITER(LoginEvent)

std::string login_event_text(const LoginEvent& v) {
  std::string out(login_job_name(v.job));
  if (v.progress) {
    out += fmt::format(" {{ user_code: {}, verification_uri: {}, expires_in: {}, interval: {} }}", debug_quoted("****"),
                       debug_quoted(v.progress->verification_uri), v.progress->expires_in, v.progress->interval);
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
