#pragma once
// The progress record of a Microsoft sign-in, sent over the sign-in's channel
// once, as each step begins: {"job": <step>} and, while the player must enter
// the code, {"job": "WaitingForAuthorization", "progress": {...}}.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tovel/core/enum_names.hpp"
#include "tovel/core/json_fwd.hpp"
#include "tovel/core/plugin.hpp"

namespace tovel::account {

enum class LoginJob {
  Prepare,
  RequestDeviceCode,
  WaitingForAuthorization,
  RedeemAccessToken,
  XboxAuthenticate,
  XstsAuthenticate,
  MinecraftAuthenticate,
  GetProfile,
  SaveAccount,
};
inline constexpr std::array<core::EnumName<LoginJob>, 9> kLoginJobNames{{
    {LoginJob::Prepare, "Prepare"},
    {LoginJob::RequestDeviceCode, "RequestDeviceCode"},
    {LoginJob::WaitingForAuthorization, "WaitingForAuthorization"},
    {LoginJob::RedeemAccessToken, "RedeemAccessToken"},
    {LoginJob::XboxAuthenticate, "XboxAuthenticate"},
    {LoginJob::XstsAuthenticate, "XstsAuthenticate"},
    {LoginJob::MinecraftAuthenticate, "MinecraftAuthenticate"},
    {LoginJob::GetProfile, "GetProfile"},
    {LoginJob::SaveAccount, "SaveAccount"},
}};
constexpr const auto& enum_names(LoginJob) { return kLoginJobNames; }

struct WaitingProgress {
  std::string user_code;
  std::string verification_uri;
  std::uint64_t expires_in = 0;  // seconds
  std::uint64_t interval = 0;    // seconds
};

struct LoginEvent {
  LoginJob job = LoginJob::Prepare;
  WaitingProgress progress;  // given and written only with WaitingForAuthorization
};

std::string_view login_job_name(LoginJob job);
void to_json(core::OJson& j, const LoginEvent& v);

// The log form: the step's name, and for the waiting step its members in
// braces. The user code is shown as "****": the log reaches a file and the page.
std::string login_event_text(const LoginEvent& v);

// Logs the event under account::microsoft::login_task and sends it over the
// channel; a channel whose page is gone does not stop the sign-in.
void report_login_event(const core::ChannelPtr& channel, const LoginEvent& event);

}  // namespace tovel::account
