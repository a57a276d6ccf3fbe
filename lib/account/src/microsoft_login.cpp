/*
 * Signs a Microsoft account in, by browser code or by device code, and refreshes stored accounts.
 * A sign-in holds the LoginTaskSlot while it runs, reports its steps to the channel, and both ways
 * end in complete_login_task, which stores the account. A refresh does not use the slot; it takes
 * a turn per account UUID, reads the stored entry and replaces it with the renewed one. Both watch
 * a stop token and answer Aborted when a stop makes them fail.
 */
#include "tovel/account/microsoft_login.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

#include "tovel/account/login_event.hpp"
#include "tovel/account/microsoft_store.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/log.hpp"

namespace tovel::account {

namespace {

using Kind = AccountErrorKind;
using std::chrono::seconds;

constexpr std::string_view kCommandsTarget = "account::microsoft_commands";
constexpr std::string_view kTarget = "account::microsoft";
constexpr std::string_view kCancelled = "Microsoft login cancelled";
// Longer waits or lifetimes than this are a broken answer, not a reason to overflow a clock.
constexpr std::uint64_t kLongestWait = 24 * 3600;

AccountError aborted() { return AccountError::with(Kind::Aborted, std::string(kCancelled)); }

void report(const core::ChannelPtr& channel, LoginJob job) { report_login_event(channel, LoginEvent{.job = job}); }

// Asks for a device code, shows it to the player through the channel, then polls until the status
// is final, the code expires or the task is stopped.
AccountResult<MicrosoftAccount> device_code_login(const SignInContext& ctx, const core::ChannelPtr& channel,
                                                  std::stop_token stop) {
  report(channel, LoginJob::RequestDeviceCode);
  auto device = request_device_code(ctx, stop);
  TOVEL_TRY(device);
  report_login_event(channel, LoginEvent{LoginJob::WaitingForAuthorization,
                                         WaitingProgress{device->user_code, device->verification_uri,
                                                         device->expires_in, device->interval}});
  // Uses the monotonic clock, so changing the system time neither shortens nor extends the code's
  // life.
  auto deadline = ctx.clock.monotonic() + seconds(std::min(device->expires_in, kLongestWait));
  // An interval of 0 would poll without pause.
  seconds wait(std::clamp<std::uint64_t>(device->interval, 1, kLongestWait));
  while (true) {
    if (!ctx.clock.wait(wait, stop)) return std::unexpected(aborted());
    // Tested after the wait and before the poll, so an expired code is not sent. With an interval
    // of 5 and a lifetime of 12 seconds, polls go out at about 5 and 10, and the wake-up at 15
    // ends the login.
    if (ctx.clock.monotonic() >= deadline) return std::unexpected(AccountError::of(Kind::DeviceCodeExpired));
    auto poll = poll_device_code(ctx, device->device_code, stop);
    TOVEL_TRY(poll);
    const std::string& status = poll->status;
    if (status == "success") {
      if (!poll->access_token)
        return std::unexpected(AccountError::with(Kind::MicrosoftResponseMissingKey, "access_token"));
      if (!poll->refresh_token)
        return std::unexpected(AccountError::with(Kind::MicrosoftResponseMissingKey, "refresh_token"));
      return complete_login_task(ctx, {*poll->access_token, *poll->refresh_token}, channel, stop);
    }
    if (status == "authorization_pending") continue;
    if (status == "slow_down") {
      // The longer wait stays for all later polls: 5 seconds becomes 10, then 15 after a second
      // slow_down.
      wait = std::min(wait + seconds(5), seconds(kLongestWait));
      continue;
    }
    if (status == "authorization_declined") return std::unexpected(AccountError::of(Kind::AuthorizationDeclined));
    if (status == "bad_verification_code") return std::unexpected(AccountError::of(Kind::BadVerificationCode));
    if (status == "expired_token") return std::unexpected(AccountError::of(Kind::DeviceCodeExpired));
    // A status not handled above ends the login, with the status itself as the carried text.
    return std::unexpected(AccountError::with(Kind::MicrosoftResponseMissingKey, status));
  }
}

// Refreshes of one account take turns, so two never both spend its refresh
// token. Waiting for the turn ends when the waiter is stopped.
class RefreshTurns {
 public:
  // True means the caller holds the turn for this id and must call give_back; false means it was
  // stopped while the id was busy and holds nothing. If the id is free the turn is granted even
  // when a stop was already requested, so callers still have to watch their token.
  bool take(const core::Uuid& id, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!freed_.wait(lock, stop, [&] { return !busy_.contains(id); })) return false;
    busy_.insert(id);
    return true;
  }
  void give_back(const core::Uuid& id) {
    {
      std::lock_guard lock(mutex_);
      busy_.erase(id);
    }
    // Waiters for different ids share one condition, so waking just one could pick a waiter whose
    // id is still busy.
    freed_.notify_all();
  }

 private:
  std::mutex mutex_;
  // The `_any` variant is needed for the wait that takes a stop token.
  std::condition_variable_any freed_;
  // The ids whose turn is taken; guarded by mutex_.
  std::set<core::Uuid> busy_;
};

// One instance for the whole process: turns work only if every refresh consults the same set.
RefreshTurns& refresh_turns() {
  static RefreshTurns turns;
  return turns;
}

AccountError refresh_stopped() { return AccountError::with(Kind::Aborted, "request aborted"); }

}  // namespace

// ---- the task ---------------------------------------------------------------------

AccountResult<MicrosoftAccount> complete_login_task(const SignInContext& ctx, const GetAccessTokenResult& tokens,
                                                    const core::ChannelPtr& channel, std::stop_token stop) {
  auto account = access_token_auth_flow(ctx, tokens.access_token, tokens.refresh_token, channel, stop);
  TOVEL_TRY(account);
  // The last point where a cancel prevents the account from being stored; a later one does not
  // undo the save.
  if (stop.stop_requested()) return std::unexpected(aborted());
  report(channel, LoginJob::SaveAccount);
  if (auto stored = add_microsoft_account(ctx.accounts_folder, *account); !stored) {
    return std::unexpected(stored.error());
  }
  return account;
}

AccountResult<MicrosoftAccount> run_login_task(const SignInContext& ctx, const std::optional<std::string>& code,
                                               const core::ChannelPtr& channel, std::stop_token stop) {
  report(channel, LoginJob::Prepare);
  // Whether a code was given selects the way: with none, the device code login starts.
  if (!code) return device_code_login(ctx, channel, stop);
  report(channel, LoginJob::RedeemAccessToken);
  // A code reaches the task only from the browser sign-in.
  auto tokens = redeem_browser_code(ctx, *code, stop);
  TOVEL_TRY(tokens);
  return complete_login_task(ctx, *tokens, channel, stop);
}

// Runs the whole sign-in on the calling thread and returns only when it has ended. A second call
// on the same slot meanwhile is answered LoginInProgress.
AccountResult<MicrosoftAccount> spawn_microsoft_login(const SignInContext& ctx, LoginTaskSlot& slot,
                                                      const std::optional<std::string>& code,
                                                      const core::ChannelPtr& channel) {
  auto task = slot.try_begin();
  if (!task) return std::unexpected(AccountError::of(Kind::LoginInProgress));
  auto result = run_login_task(ctx, code, channel, task->stop.get_token());
  // A sign-in that finished storing its account before the cancel arrived keeps its result.
  if (!result && task->stop.stop_requested()) {
    log::warn(kCommandsTarget, "{}", kCancelled);
    result = std::unexpected(AccountError::with(Kind::Aborted, core::cancelled_task_text(task->id)));
  }
  // Success, failure and cancel all come through here, so the slot is given back in each case.
  slot.end(*task);
  return result;
}

void cancel_microsoft_login(LoginTaskSlot& slot) {
  slot.cancel([] { log::warn(kCommandsTarget, "Cancelling Microsoft login!"); });
}

// ---- refresh ----------------------------------------------------------------------

AccountResult<MicrosoftAccount> refresh_microsoft_account(const SignInContext& ctx, const core::Uuid& uuid, bool force,
                                                          std::stop_token stop) {
  // The turn is taken before the store is read. A caller that waited therefore sees the tokens
  // saved by the refresh before it, and not the spent refresh token.
  if (!refresh_turns().take(uuid, stop)) return std::unexpected(refresh_stopped());
  // Gives the turn back on every return below, early errors included. It is declared only after
  // take() succeeded, so a turn never held is not released.
  struct Turn {
    const core::Uuid& id;
    ~Turn() { refresh_turns().give_back(id); }
  } turn{uuid};
  auto stored = get_microsoft_account(ctx.accounts_folder, uuid);
  TOVEL_TRY(stored);
  if (!force) {
    log::info(kTarget, "Checking account: {}", uuid.hyphenated());
    std::uint64_t now = ctx.clock.unix_seconds();
    // The first test keeps the subtraction from wrapping below zero, which would make a token with
    // a tiny expires_at look fresh. A token exactly kRefreshMargin from its end still counts as
    // fresh.
    if (stored->expires_at >= kRefreshMargin && now <= stored->expires_at - kRefreshMargin) {
      log::info(kTarget, "The access token will expire in {} seconds, no need to refresh.", stored->expires_at - now);
      return stored;
    }
  }
  log::info(kTarget, "Start refreshing the account: {}", uuid.hyphenated());
  auto tokens = refresh_access_token(ctx, stored->refresh_token, stop);
  if (!tokens) return std::unexpected(stop.stop_requested() ? refresh_stopped() : tokens.error());
  // A refresh has no channel to report to, hence the null pointer; report_login_event then only
  // logs.
  auto account = access_token_auth_flow(ctx, tokens->access_token, tokens->refresh_token, nullptr, stop);
  if (!account) return std::unexpected(stop.stop_requested() ? refresh_stopped() : account.error());
  // The new tokens are stored even when a stop comes now: the old refresh token is spent.
  if (auto updated = update_microsoft_account(ctx.accounts_folder, uuid, *account); !updated) {
    return std::unexpected(updated.error());
  }
  return account;
}

}  // namespace tovel::account
