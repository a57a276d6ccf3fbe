#pragma once
// The Microsoft sign-in task and the refresh of stored Microsoft accounts.
//
// One sign-in runs at a time: its abort handle sits in the plugin's
// `LoginTaskSlot`. Cancelling asks the task to stop; the task leaves the slot
// only once its work has ended, so a cancelled sign-in can never store an
// account beside a new one. A new sign-in is refused while the slot is taken.

#include <optional>
#include <stop_token>
#include <string>

#include "tovel/account/microsoft_signin.hpp"
#include "tovel/core/task.hpp"

namespace tovel::account {

// Seconds before `expires_at` from which a stored account is refreshed.
inline constexpr std::uint64_t kRefreshMargin = 14400;

// The plugin's one sign-in.
struct LoginTaskSlot : core::TaskSlot {};

// The sign-in itself: the device-code grant without a code, the redemption of
// the code with one, then the chain; the account is stored before it returns.
AccountResult<MicrosoftAccount> run_login_task(const SignInContext& ctx, const std::optional<std::string>& code,
                                               const core::ChannelPtr& channel, std::stop_token stop);

// Runs the chain, reports SaveAccount and stores the account (replacing one
// with the same profile). A sign-in stopped before this point stores nothing.
AccountResult<MicrosoftAccount> complete_login_task(const SignInContext& ctx, const GetAccessTokenResult& tokens,
                                                    const core::ChannelPtr& channel, std::stop_token stop);

// The sign-in as one call: LoginInProgress while another runs, Aborted when it
// was cancelled, else its account or error.
AccountResult<MicrosoftAccount> spawn_microsoft_login(const SignInContext& ctx, LoginTaskSlot& slot,
                                                      const std::optional<std::string>& code,
                                                      const core::ChannelPtr& channel);
void cancel_microsoft_login(LoginTaskSlot& slot);

// The stored account, refreshed first when its game token has no more than
// kRefreshMargin seconds left (or always when forced). Refreshes of one
// account run one after another; a failed refresh leaves the store unchanged.
// `stop` ends the refresh, also one still waiting for another of the account.
AccountResult<MicrosoftAccount> refresh_microsoft_account(const SignInContext& ctx, const core::Uuid& uuid, bool force,
                                                          std::stop_token stop = {});

}  // namespace tovel::account
