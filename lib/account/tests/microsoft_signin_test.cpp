// Microsoft sign-in against loopback fakes of every service it talks to, on a
// virtual clock so that polling intervals cost no time.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tovel/account/login_event.hpp"
#include "tovel/account/microsoft_login.hpp"
#include "tovel/account/microsoft_store.hpp"
#include "tovel/account/requests.hpp"
#include "tovel/core/base64.hpp"
#include "tovel/core/log.hpp"
#include "tovel/core/task.hpp"
#include "tovel/testing/log_recorder.hpp"
#include "tovel/testing/plugin_harness.hpp"
#include "tovel/testing/signin_fakes.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/testing/wait_until.hpp"

namespace tovel::account {
namespace {

using Kind = AccountErrorKind;
using core::Json;
using std::chrono::seconds;
using testing::FakeMicrosoft;
using testing::Reply;
namespace fs = std::filesystem;

// The wall clock's fixed value. Waits do not advance it, so expected expiry times can be computed
// exactly.
constexpr std::uint64_t kNow = 1'700'000'000;

// Builds the expected form of an embedded image; the Base64 is unpadded, as in the data URLs of
// the sign-in code.
std::string data_url(std::string_view bytes) {
  return "data:image/png;base64," + core::base64_encode(bytes, core::Base64Padding::Unpadded);
}

// A clock for the sign-in that runs without real time: a wait is written down and moves the
// monotonic time forward at once. The functions it hands out hold a pointer to it, so it must
// outlive the SignInClock made from it. The mutex is needed because a sign-in may wait on one
// thread while the test reads on another.
class VirtualClock {
 public:
  SignInClock clock() {
    return SignInClock{
        [this] { return unix.load(); },
        [this] {
          std::lock_guard lock(mutex_);
          return mono_;
        },
        [this](seconds d, std::stop_token stop) {
          // In blocking mode the wait takes real time, up to 20 seconds, so that a test can cancel
          // in the middle of it. An interrupted wait returns before it is recorded or moves the
          // time.
          if (blocking) {
            if (!core::sleep_for(std::chrono::milliseconds(20'000), stop)) return false;
          }
          std::lock_guard lock(mutex_);
          waits_.push_back(d.count());
          // Moving the time by the full wait lets a deadline pass without delay: after a wait of 5
          // seconds a lifetime of 3 is over.
          mono_ += d;
          return !stop.stop_requested();
        },
    };
  }
  // Returns a copy made under the lock. The list grows across all sign-ins of one test, so a
  // second run's waits follow the first's.
  std::vector<long> waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }
  std::atomic<std::uint64_t> unix{kNow};
  std::atomic<bool> blocking{false};  // waits last until the sign-in is cancelled

 private:
  std::mutex mutex_;
  std::chrono::steady_clock::time_point mono_{};
  std::vector<long> waits_;
};

// Gives each test its own fake services, temporary folder, clock and login slot, so that request
// counts and stored accounts start from nothing.
class MicrosoftSignIn : public ::testing::Test {
 protected:
  // Points each service address at its loopback fake. This is why host-derived values in the
  // expected bodies read 127.0.0.1. The accounts folder is just named here, not created, as one
  // test checks that it stays absent.
  void SetUp() override {
    ctx.endpoints.microsoft_login = ms.identity.base_url();
    ctx.endpoints.live_login = ms.live.base_url();
    ctx.endpoints.xbox_user_auth = ms.xbox.base_url();
    ctx.endpoints.xsts_auth = ms.xsts.base_url();
    ctx.endpoints.minecraft_services = ms.services.base_url();
    ctx.endpoints.microsoft_client_id = std::string(FakeMicrosoft::kClientId);
    ctx.accounts_folder = tmp.path() / "accounts";
    ctx.clock = vclock.clock();
  }

  std::vector<std::string> log_lines() { return log.lines(); }
  // The job names in the order they were sent; tests also poll this from outside a running sign-in
  // to see how far it has come.
  std::vector<std::string> jobs() {
    std::vector<std::string> out;
    for (const auto& m : channel->messages()) out.push_back(m["job"]);
    return out;
  }
  // value() throws if the store cannot be read, so a damaged store fails the test and does not
  // pass for an empty one.
  std::vector<MicrosoftAccount> stored() { return load_microsoft_accounts(ctx.accounts_folder).value(); }

  FakeMicrosoft ms;
  testing::TempDir tmp;
  // Declared before `ctx` and therefore destroyed after it, as the clock functions inside `ctx`
  // point back here.
  VirtualClock vclock;
  SignInContext ctx;
  LoginTaskSlot slot;
  std::shared_ptr<testing::RecordingChannel> channel = std::make_shared<testing::RecordingChannel>();
  testing::LogRecorder log{std::nullopt, testing::LogRecorder::Form::LevelTargetAndMessage};
};

// The steps after a Microsoft token has been obtained, the same for the device code and for the
// authorisation code.
const std::vector<std::string> kChainJobs = {"XboxAuthenticate", "XstsAuthenticate", "MinecraftAuthenticate",
                                             "GetProfile", "SaveAccount"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(MicrosoftSignIn, DeviceCodeSignInPollsUntilApprovedAndStoresTheAccount) {
  // These three answers delay the sign-in, and the poll after them succeeds. The pending answer
  // leaves the interval at 5 seconds; the two slow_down answers raise it to 10 and then 15, which
  // makes four waits.
  ms.script_polls({"authorization_pending", "slow_down", "slow_down"});
  auto account = spawn_microsoft_login(ctx, slot, std::nullopt, channel);
  ASSERT_TRUE(account) << account.error().text();
  // The slot must be free as soon as the call returns, or the next sign-in would be refused.
  EXPECT_FALSE(slot.busy());

  EXPECT_EQ(jobs(), concat({"Prepare", "RequestDeviceCode", "WaitingForAuthorization"}, kChainJobs));
  EXPECT_EQ(core::dump_compact(channel->messages()[0]), R"({"job":"Prepare"})");
  EXPECT_EQ(
      core::dump_compact(channel->messages()[2]),
      R"({"job":"WaitingForAuthorization","progress":{"user_code":"WXYZ-1234","verification_uri":"https://www.microsoft.com/link","expires_in":900,"interval":5}})");
  // The first poll one interval after the code was shown; each slow_down adds 5 seconds for good.
  EXPECT_EQ(vclock.waits(), (std::vector<long>{5, 5, 10, 15}));

  EXPECT_EQ(account->refresh_token, FakeMicrosoft::kRefreshToken);
  EXPECT_EQ(account->minecraft_access_token, FakeMicrosoft::kGameToken);
  // Exact because the expiry is taken from the wall clock, which the waits before it did not move.
  EXPECT_EQ(account->expires_at, kNow + FakeMicrosoft::kGameTokenLifetime);
  EXPECT_EQ(account->profile.profile_name, "Steve");
  EXPECT_EQ(account->profile.uuid.simple(), FakeMicrosoft::kProfileId);
  // The profile service sends addresses; the account must hold the images themselves.
  EXPECT_EQ(account->profile.skins.at(0).url, data_url("\x89PNG skin"));
  ASSERT_EQ(account->profile.capes.size(), 2u);
  EXPECT_EQ(account->profile.capes[0].url, data_url("\x89PNG cape a"));
  EXPECT_EQ(account->profile.capes[1].url, data_url("\x89PNG cape b"));
  // Compares whole records, so what was written to disk and read back equals what the caller
  // received.
  EXPECT_EQ(stored(), std::vector<MicrosoftAccount>{*account});

  // The forms, decoded, hold every value exactly, also those with + & = %.
  auto device = ms.identity.requests()[0];
  EXPECT_EQ(device.path, "/consumers/oauth2/v2.0/devicecode");
  EXPECT_EQ(device.headers.find("content-type")->second, "application/x-www-form-urlencoded");
  EXPECT_EQ(testing::parse_form(device.body),
            (std::map<std::string, std::string>{{"client_id", "test-client+id"},
                                                {"scope", "XboxLive.signin offline_access"}}));
  auto poll = ms.identity.requests()[1];
  // parse_form returns a map, which loses the order of the fields, so the leading one is checked
  // on the raw text.
  EXPECT_EQ(poll.body.substr(0, 10), "grant_type");
  EXPECT_EQ(testing::parse_form(poll.body),
            (std::map<std::string, std::string>{{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                                {"client_id", "test-client+id"},
                                                {"device_code", "device&code=1+2%"}}));
  // One request for the device code and four polls: the three scripted refusals and the approval.
  EXPECT_EQ(ms.identity.request_count(), 5u);

  // The body is compared as text, which fixes the order of its keys too. SiteName is the host of
  // the configured endpoint without its port.
  auto xbox = ms.xbox.requests().at(0);
  EXPECT_EQ(
      xbox.body,
      R"({"Properties":{"AuthMethod":"RPS","SiteName":"127.0.0.1","RpsTicket":"d=ms-access+token"},"RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
  EXPECT_EQ(xbox.headers.find("content-type")->second, "application/json");
  EXPECT_EQ(xbox.headers.find("accept")->second, "application/json");
  auto xsts = ms.xsts.requests().at(0);
  EXPECT_EQ(
      xsts.body,
      R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["xbl-token"]},"RelyingParty":"rp://127.0.0.1/","TokenType":"JWT"})");
  EXPECT_EQ(xsts.headers.find("accept")->second, "application/json");
  auto services = ms.services.requests();
  // Exactly two calls reach this fake, first the token exchange and then the profile, and the
  // indexes below rely on that order.
  ASSERT_EQ(services.size(), 2u);
  EXPECT_EQ(services[0].body, R"({"identityToken":"XBL3.0 x=uhs-42; xsts-token"})");
  EXPECT_EQ(services[1].method, "GET");
  EXPECT_EQ(services[1].headers.find("authorization")->second, "Bearer game-token");
  EXPECT_EQ(services[1].headers.find("content-type")->second, "application/json");
  // The Xbox and XSTS requests carry an accept header; the profile request must not.
  EXPECT_EQ(services[1].headers.count("accept"), 0u);

  auto log = log_lines();
  // The log masks the user code, while the channel message checked above carries it in full, since
  // the player has to type it.
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "INFO account::microsoft::login_task Microsoft login progress: WaitingForAuthorization { "
                      "user_code: \"****\", verification_uri: \"https://www.microsoft.com/link\", expires_in: 900, "
                      "interval: 5 }"),
            log.end());
  for (const char* line :
       {"INFO account::microsoft Starting access token auth flow", "INFO account::microsoft Successfully login Xbox",
        "INFO account::microsoft Successfully verify XSTS",
        "INFO account::microsoft Successfully get Minecraft access token",
        "INFO account::microsoft Successfully get game profile"}) {
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
  }
  // Searches each recorded line, not just the progress lines, for the tokens and codes of this run
  // and for the client id.
  for (const auto& line : log) {
    for (std::string_view secret :
         {FakeMicrosoft::kAccessToken, FakeMicrosoft::kRefreshToken, FakeMicrosoft::kUserCode,
          FakeMicrosoft::kDeviceCode, FakeMicrosoft::kGameToken, FakeMicrosoft::kXstsToken, FakeMicrosoft::kClientId}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

// A page that went away while its sign-in ran.
class GoneChannel : public core::Channel {
 public:
  // Each send throws, so a sign-in that let the exception through would end at its first progress
  // message.
  GoneChannel() : core::Channel(9) {}
  void send(const core::OJson&) override { throw std::runtime_error("the page is gone"); }
};

TEST_F(MicrosoftSignIn, AChannelWithoutItsPageDoesNotStopTheSignIn) {
  // Uses an authorisation code to get by without polling; the stored account then shows that the
  // chain ran to its end.
  auto r = spawn_microsoft_login(ctx, slot, std::string(FakeMicrosoft::kAuthCode), std::make_shared<GoneChannel>());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(stored().size(), 1u);
}

TEST_F(MicrosoftSignIn, PollOutcomesThatEndTheSignIn) {
  struct Case {
    std::string status;
    Kind kind;
    std::string message;
  };
  // The first three statuses have an error kind of their own. One the launcher does not know ends
  // the sign-in as well, reported as a missing key with the status as its text, so polling does
  // not go on for ever.
  for (const auto& c : std::vector<Case>{
           {"authorization_declined", Kind::AuthorizationDeclined, "The authorization was declined"},
           {"bad_verification_code", Kind::BadVerificationCode, "Invalid device code, please try again"},
           {"expired_token", Kind::DeviceCodeExpired, "The device code has expired, please try again"},
           {"access_denied_by_policy", Kind::MicrosoftResponseMissingKey, "access_denied_by_policy"},
       }) {
    SCOPED_TRACE(c.status);
    // A pending answer comes first, so the ending status is met on the second poll and not on the
    // first. The same slot serves all cases, which also shows that a failed sign-in gives it back.
    ms.script_polls({"authorization_pending", c.status});
    // A fresh channel for each case, or jobs() would include the messages of the earlier ones.
    channel = std::make_shared<testing::RecordingChannel>();
    auto r = spawn_microsoft_login(ctx, slot, std::nullopt, channel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().text(), c.message);
    EXPECT_EQ(jobs(), (std::vector<std::string>{"Prepare", "RequestDeviceCode", "WaitingForAuthorization"}));
  }
  EXPECT_TRUE(stored().empty());
  // No case got as far as the Xbox step.
  EXPECT_EQ(ms.xbox.request_count(), 0u);

  // A successful poll without its tokens.
  for (const auto& [body, key] : std::vector<std::pair<std::string, std::string>>{
           {R"({"refresh_token":"r"})", "access_token"}, {R"({"access_token":"a","error":7})", "refresh_token"}}) {
    // In the second body `error` is a number, not a status text: the answer is judged by its
    // tokens, and the absent refresh token is what gets reported.
    ms.identity.on("POST", "/consumers/oauth2/v2.0/token", Reply{200, body});
    auto r = spawn_microsoft_login(ctx, slot, std::nullopt, channel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), AccountError::with(Kind::MicrosoftResponseMissingKey, key));
  }
  // A body that is not JSON is a Network error, whatever its status.
  ms.identity.on("POST", "/consumers/oauth2/v2.0/token", Reply{502, "<html>bad gateway</html>"});
  EXPECT_EQ(spawn_microsoft_login(ctx, slot, std::nullopt, channel).error().kind, Kind::Network);
  // A refused device code request is reported as Network too, unlike a refused poll, whose status
  // is looked at.
  ms.identity.on("POST", "/consumers/oauth2/v2.0/devicecode", Reply{400, R"({"error":"invalid_client"})"});
  EXPECT_EQ(spawn_microsoft_login(ctx, slot, std::nullopt, channel).error().kind, Kind::Network);
}

TEST_F(MicrosoftSignIn, DeviceCodeDeadlineAndIntervalBounds) {
  // Expiring before the first interval ends: no poll at all.
  ms.set_device_timing(3, 5);
  auto r = spawn_microsoft_login(ctx, slot, std::nullopt, channel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::DeviceCodeExpired);
  // Just the device code request: after the first wait the time stands at 5 seconds, past the
  // lifetime of 3.
  EXPECT_EQ(ms.identity.request_count(), 1u);
  EXPECT_EQ(vclock.waits(), std::vector<long>{5});

  // An interval of 0 still waits a second between polls; a lifetime past any clock does not overflow.
  ms.set_device_timing(std::numeric_limits<std::uint64_t>::max(), 0);
  ms.script_polls({"authorization_pending"});
  ASSERT_TRUE(spawn_microsoft_login(ctx, slot, std::nullopt, channel));
  // The leading 5 is left from the first run. The second adds one wait of 1 second before the
  // pending poll and one before the approving poll.
  EXPECT_EQ(vclock.waits(), (std::vector<long>{5, 1, 1}));
}

TEST_F(MicrosoftSignIn, AuthorisationCodeIsRedeemedThenSignedIn) {
  auto account = spawn_microsoft_login(ctx, slot, std::string(FakeMicrosoft::kAuthCode), channel);
  ASSERT_TRUE(account) << account.error().text();
  EXPECT_EQ(jobs(), concat({"Prepare", "RedeemAccessToken"}, kChainJobs));
  // The device code service plays no part when a code is already at hand.
  EXPECT_EQ(ms.identity.request_count(), 0u);
  auto redeem = ms.live.requests().at(0);
  EXPECT_EQ(redeem.path, "/oauth20_token.srf");
  // The code contains & = + and %, so it survives just if the form encodes it properly. The
  // redirect address is the launcher's own, under which this code was issued.
  EXPECT_EQ(testing::parse_form(redeem.body),
            (std::map<std::string, std::string>{{"client_id", "test-client+id"},
                                                {"grant_type", "authorization_code"},
                                                {"code", "M.auth&code=+%"},
                                                {"redirect_uri", "tovel-launcher://oauth2/microsoft/callback"},
                                                {"scope", "service::127.0.0.1::MBI_SSL"}}));
  EXPECT_EQ(stored().size(), 1u);
  // The code a caller redeems by itself came through the desktop redirect, and is redeemed under it.
  ms.live.clear_requests();
  ASSERT_TRUE(redeem_access_token(ctx, std::string(FakeMicrosoft::kAuthCode)));
  EXPECT_EQ(testing::parse_form(ms.live.requests().at(0).body).at("redirect_uri"),
            ms.live.base_url() + "/oauth20_desktop.srf");

  // An empty code is a code too, and the service's refusal lacks the tokens.
  auto refused = spawn_microsoft_login(ctx, slot, std::string(), channel);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AccountError::with(Kind::MicrosoftResponseMissingKey, "access_token"));
  // With one token present the error names the other, so the access token is looked for first and
  // the refresh token after it.
  ms.live.on("POST", "/oauth20_token.srf", Reply{200, R"({"access_token":"a"})"});
  EXPECT_EQ(redeem_access_token(ctx, "x").error(),
            AccountError::with(Kind::MicrosoftResponseMissingKey, "refresh_token"));

  // Without a client id nothing is sent.
  ctx.endpoints.microsoft_client_id.clear();
  ms.live.clear_requests();
  EXPECT_EQ(redeem_access_token(ctx, "x").error().kind, Kind::Network);
  EXPECT_EQ(ms.live.request_count(), 0u);
}

TEST_F(MicrosoftSignIn, ChainFailuresNameTheMissingValue) {
  using testing::FakeService;
  struct Case {
    FakeService* service;
    const char* method;
    const char* path;
    std::string body;
    AccountError error;
  };
  auto missing = [](const char* key) { return AccountError::with(Kind::MicrosoftResponseMissingKey, key); };
  // Each case replaces the answer of one service in the chain. A value of the wrong type counts as
  // missing: a numeric `uhs`, or an `expires_in` that is text or negative. An expected error with
  // an empty message means that just its kind is compared.
  const std::vector<Case> cases = {
      {&ms.xbox, "POST", "/user/authenticate", R"({"DisplayClaims":{"xui":[{"uhs":"h"}]}})", missing("xbl Token")},
      {&ms.xbox, "POST", "/user/authenticate", R"({"Token":"t","DisplayClaims":{"xui":[]}})", missing("xui_uhs")},
      {&ms.xbox, "POST", "/user/authenticate", R"({"Token":"t","DisplayClaims":{"xui":[{"uhs":1}]}})",
       missing("xui_uhs")},
      {&ms.xsts, "POST", "/xsts/authorize", R"({"XErr":2148916233,"Message":""})", missing("Token")},
      {&ms.services, "POST", "/authentication/login_with_xbox", R"({"expires_in":1})", missing("access_token")},
      {&ms.services, "POST", "/authentication/login_with_xbox", R"({"access_token":"a","expires_in":"86400"})",
       missing("expires_in")},
      {&ms.services, "POST", "/authentication/login_with_xbox", R"({"access_token":"a","expires_in":-1})",
       missing("expires_in")},
      {&ms.services, "GET", "/minecraft/profile", R"({"error":"NOT_FOUND","path":"/minecraft/profile"})",
       AccountError::with(Kind::JsonParse, "missing field `name`")},
      {&ms.services, "GET", "/minecraft/profile", R"({"id":"nope","name":"n","skins":[],"capes":[]})",
       AccountError{Kind::JsonParse, ""}},
      {&ms.services, "GET", "/minecraft/profile", R"({"id":"4566e69fc90748ee8d71d7ba5aa00d20","name":"n","capes":[]})",
       AccountError::with(Kind::JsonParse, "missing field `skins`")},
      {&ms.xsts, "POST", "/xsts/authorize", "<html>down</html>", AccountError{Kind::Network, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Puts the normal answers back, so the replacement made by the previous case does not break
    // the chain earlier than intended.
    ms.answer_defaults();
    ms.xsts.clear_requests();
    // All replacements have status 401, and still the expected error depends on the body: the
    // chain reads the answer whatever its status.
    c.service->on(c.method, c.path, Reply{401, c.body});
    auto r = access_token_auth_flow(ctx, "a", "r");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.error.kind);
    if (!c.error.message.empty()) {
      EXPECT_EQ(r.error().text(), c.error.text());
    }
    if (c.error == missing("xui_uhs")) {
      // Without the user hash the chain must stop before the XSTS request, although the Xbox token
      // itself was there.
      EXPECT_EQ(ms.xsts.request_count(), 0u);
    }
  }
}

TEST_F(MicrosoftSignIn, ImagesThatDoNotArriveKeepTheirAddress) {
  // The 404 has a body, which must not be taken for the image.
  ms.images.put("/cape-a.png", "<html>gone</html>", 404);
  ms.services.on(
      "GET", "/minecraft/profile",
      Reply{
          200,
          R"({"id":"4566e69f-c907-48ee-8d71-d7ba5aa00d20","name":"S","skins":[{"id":"s","state":"ACTIVE","textureKey":"k","url":"http://127.0.0.1:1/x.png","variant":"SLIM"}],"capes":[{"alias":"A","id":"a","state":"ACTIVE","url":")" +
              ms.images.url("/cape-a.png") + R"("},{"alias":"B","id":"b","state":"ACTIVE","url":")" +
              ms.images.url("/cape-b.png") + R"("}]})"});
  // Covers both ways to fail: the skin's address points at a port where no connection is expected
  // to succeed, and the first cape gets the error page. The second cape still arrives, so one
  // failure does not affect the others.
  auto r = access_token_auth_flow(ctx, "a", "r");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->profile.skins[0].url, "http://127.0.0.1:1/x.png");
  EXPECT_EQ(r->profile.capes[0].url, ms.images.url("/cape-a.png"));
  EXPECT_EQ(r->profile.capes[1].url, data_url("\x89PNG cape b"));
  // The flow called directly neither reports progress nor stores the account; that belongs to
  // spawn_microsoft_login around it.
  EXPECT_TRUE(channel->messages().empty());
  EXPECT_FALSE(fs::exists(ctx.accounts_folder));
}

TEST_F(MicrosoftSignIn, CancelDuringPollingStoresNothing) {
  // Makes the wait before the first poll last, so the cancel below meets a sign-in that is still
  // running.
  vclock.blocking = true;
  auto running =
      std::async(std::launch::async, [&] { return spawn_microsoft_login(ctx, slot, std::nullopt, channel); });
  // The third job is WaitingForAuthorization, so the device code has been answered by now and the
  // slot is certainly taken.
  EXPECT_TRUE(testing::wait_until([&] { return jobs().size() >= 3; }));

  // Refused at once while the first one runs, and without disturbing it.
  auto second = spawn_microsoft_login(ctx, slot, std::nullopt, nullptr);
  EXPECT_EQ(second.error().kind, Kind::LoginInProgress);

  cancel_microsoft_login(slot);
  auto r = running.get();
  ASSERT_FALSE(r);
  // The task number in the message is that of the running sign-in, the first one this slot
  // started.
  EXPECT_EQ(to_error_record(r.error()).dump(), R"({"kind":"Aborted","message":"task 1 was cancelled"})");
  EXPECT_FALSE(slot.busy());
  EXPECT_TRUE(stored().empty());
  // The device code request alone: the cancelled wait was not followed by a poll.
  EXPECT_EQ(ms.identity.request_count(), 1u);
  auto log = log_lines();
  auto cancelling = std::find(log.begin(), log.end(), "WARN account::microsoft_commands Cancelling Microsoft login!");
  auto cancelled = std::find(log.begin(), log.end(), "WARN account::microsoft_commands Microsoft login cancelled");
  // Iterator order is log order: the request to cancel is logged before the end of the sign-in.
  // The check below is needed as well, since a missing second line would give end() and pass this
  // one.
  EXPECT_LT(cancelling, cancelled);
  EXPECT_NE(cancelled, log.end());

  // Nothing to cancel: nothing logged.
  auto before = log_lines().size();
  cancel_microsoft_login(slot);
  EXPECT_EQ(log_lines().size(), before);
}

TEST_F(MicrosoftSignIn, ANewSignInIsRefusedUntilACancelledOneHasEnded) {
  vclock.blocking = true;
  // The first sign-in ignores the cancel for a moment, as one in the middle of storing its account would.
  std::promise<void> release;
  // A shared future can be copied, so the fake's handler holds one of its own.
  auto held = release.get_future().share();
  ms.identity.on("POST", "/consumers/oauth2/v2.0/devicecode", [held](const testing::RecordedRequest&) {
    held.wait();
    return Reply{200, R"({"user_code":"U","device_code":"D","verification_uri":"https://v","expires_in":900,)"
                      R"("interval":5,"message":"m"})"};
  });
  auto running =
      std::async(std::launch::async, [&] { return spawn_microsoft_login(ctx, slot, std::nullopt, channel); });
  // Once the request has been counted, the sign-in is inside the device code exchange and held by
  // the fake.
  EXPECT_TRUE(testing::wait_until([&] { return ms.identity.request_count() == 1; }));
  cancel_microsoft_login(slot);
  // A cancel is just a request to stop; the slot stays taken until the sign-in has really
  // returned, so two can never store accounts side by side.
  EXPECT_TRUE(slot.busy());
  EXPECT_EQ(spawn_microsoft_login(ctx, slot, std::nullopt, nullptr).error().kind, Kind::LoginInProgress);
  // Lets the fake's handler answer; until then it blocks on the future.
  release.set_value();
  EXPECT_EQ(running.get().error().kind, Kind::Aborted);
  EXPECT_FALSE(slot.busy());
}

// Adds a stored account with a chosen expiry to the sign-in fixture; refreshes start from the
// store, not from an account passed in.
class MicrosoftRefresh : public MicrosoftSignIn {
 protected:
  MicrosoftAccount store_expiring_at(std::uint64_t expires_at) {
    // The old game token differs from the one the fake hands out, so a refresh is visible in the
    // account. Skins and capes start empty.
    MicrosoftAccount a{std::string(FakeMicrosoft::kRefreshToken), "old-game-token", expires_at,
                       Profile{"Steve", *core::Uuid::parse(FakeMicrosoft::kProfileId), {}, {}}};
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns one.
    EXPECT_TRUE(add_microsoft_account(ctx.accounts_folder, a));
    return a;
  }
};

TEST_F(MicrosoftRefresh, RefreshesOnlyWithinFourHoursOfExpiry) {
  struct Case {
    std::int64_t ahead;  // seconds from now to expires_at
    bool refreshes;
  };
  // Four hours are 14400 seconds, and the limit itself still counts as fresh: 14400 left sends
  // nothing, 14399 refreshes. The negative case is a token that ran out a minute ago.
  for (const auto& c : std::vector<Case>{{14401, false}, {14400, false}, {14399, true}, {-60, true}}) {
    SCOPED_TRACE(c.ahead);
    fs::remove_all(ctx.accounts_folder);
    ms.live.clear_requests();
    // A negative `ahead` is converted to unsigned and wraps in the sum, which still gives the
    // right time: kNow - 60 for -60.
    auto old = store_expiring_at(kNow + c.ahead);
    auto r = refresh_microsoft_account(ctx, old.profile.uuid, false);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(ms.live.request_count(), c.refreshes ? 1u : 0u);
    if (c.refreshes) {
      // The service may issue a new refresh token, and the account must take it over in place of
      // the one it sent.
      EXPECT_EQ(r->refresh_token, FakeMicrosoft::kRenewedRefreshToken);
      EXPECT_EQ(r->minecraft_access_token, FakeMicrosoft::kGameToken);
      // One entry and not two: the renewed account replaces the old one.
      EXPECT_EQ(stored(), std::vector<MicrosoftAccount>{*r});
      EXPECT_EQ(testing::parse_form(ms.live.requests()[0].body),
                (std::map<std::string, std::string>{{"client_id", "test-client+id"},
                                                    {"grant_type", "refresh_token"},
                                                    {"refresh_token", "ms-refresh&token="},
                                                    {"redirect_uri", ms.live.base_url() + "/oauth20_desktop.srf"},
                                                    {"scope", "service::127.0.0.1::MBI_SSL"}}));
    } else {
      EXPECT_EQ(*r, old);
      auto log = log_lines();
      EXPECT_EQ(log.back(), "INFO account::microsoft The access token will expire in " + std::to_string(c.ahead) +
                                " seconds, no need to refresh.");
    }
  }
  // expires_at near zero cannot wrap around the margin.
  fs::remove_all(ctx.accounts_folder);
  store_expiring_at(5);
  ms.live.clear_requests();
  ASSERT_TRUE(refresh_microsoft_account(ctx, *core::Uuid::parse(FakeMicrosoft::kProfileId), false));
  // Subtracting 14400 from 5 in unsigned arithmetic would give a huge number and make the token
  // look fresh; the one request shows that this does not happen.
  EXPECT_EQ(ms.live.request_count(), 1u);
}

TEST_F(MicrosoftRefresh, ForcedUnknownAndFailedRefreshes) {
  // The store is empty, so the id cannot be found, and the refresh ends before a token request is
  // sent.
  auto unknown = refresh_microsoft_account(ctx, core::Uuid::random_v4(), true);
  EXPECT_EQ(unknown.error().kind, Kind::AccountNotfound);
  EXPECT_EQ(ms.live.request_count(), 0u);

  // Far outside the four hours, so it is the force flag alone that causes the request.
  auto old = store_expiring_at(kNow + 100000);
  ASSERT_TRUE(refresh_microsoft_account(ctx, old.profile.uuid, true));
  EXPECT_EQ(ms.live.request_count(), 1u);

  // A refused refresh leaves the stored account as it was.
  auto before = stored();
  // Fails late in the chain, after the Microsoft token has been redeemed, which is where a partly
  // updated account could otherwise be written.
  ms.xsts.on("POST", "/xsts/authorize", Reply{401, R"({"XErr":1})"});
  EXPECT_EQ(refresh_microsoft_account(ctx, old.profile.uuid, true).error(),
            AccountError::with(Kind::MicrosoftResponseMissingKey, "Token"));
  EXPECT_EQ(stored(), before);
}

TEST_F(MicrosoftRefresh, ConcurrentRefreshesOfOneAccountSpendItsTokenOnce) {
  // Ten seconds before expiry, so each of the four runs would refresh if it were alone.
  auto old = store_expiring_at(kNow + 10);
  std::vector<std::future<AccountResult<MicrosoftAccount>>> runs;
  for (int i = 0; i < 4; ++i) {
    runs.push_back(
        std::async(std::launch::async, [&] { return refresh_microsoft_account(ctx, old.profile.uuid, false); }));
  }
  // All four must succeed, though just one request reaches the token service: the others have to
  // make do with what the first one obtained.
  for (auto& r : runs) EXPECT_TRUE(r.get());
  EXPECT_EQ(ms.live.request_count(), 1u);
}

// A token service that sends its headers and then a byte now and then never
// trips the client's stall limit: the deadline ends the request, and a stop
// ends the refresh and the refresh waiting for its turn at once.
TEST_F(MicrosoftRefresh, AStalledServiceNeitherHoldsARefreshNorTheAccountForever) {
  auto old = store_expiring_at(kNow + 10);
  // The body goes out one byte every half second; 4000 bytes would take 2000 seconds, far longer
  // than any limit used here.
  ms.live.on("POST", "/oauth20_token.srf",
             Reply{200, std::string(4000, ' '), {}, "application/json", {}, 1, std::chrono::milliseconds(500)});

  // The deadline is a setting outside `ctx` that outlives this call, hence the reset below.
  set_request_deadline(std::chrono::milliseconds(1500));
  auto start = std::chrono::steady_clock::now();
  auto late = refresh_microsoft_account(ctx, old.profile.uuid, true);
  // Generous against the deadline of 1.5 seconds, so a slow machine does not fail the test, yet
  // far below the 2000 seconds of the full body.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Restored before the first ASSERT, since a failing ASSERT leaves the test at once and later
  // tests would run with the short deadline.
  set_request_deadline(kDefaultRequestDeadline);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, Kind::Network) << late.error().text();
  EXPECT_EQ(stored(), std::vector<MicrosoftAccount>{old});

  // Separate stop sources, so that the waiting refresh can be ended while the one ahead of it goes
  // on.
  std::stop_source stop_first, stop_second;
  auto refresh = [&](std::stop_token stop) { return refresh_microsoft_account(ctx, old.profile.uuid, true, stop); };
  auto first = std::async(std::launch::async, refresh, stop_first.get_token());
  // The second request in total, after the one that ran into the deadline: the first refresh now
  // has its turn and is stuck in the slow answer.
  EXPECT_TRUE(testing::wait_until([&] { return ms.live.request_count() == 2; }));
  auto second = std::async(std::launch::async, refresh, stop_second.get_token());
  stop_second.request_stop();
  // Must end while the first refresh is still stuck, so waiting for a turn has to watch the stop
  // token too.
  ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(second.get().error().kind, Kind::Aborted);
  stop_first.request_stop();
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(first.get().error().kind, Kind::Aborted);
  // Still two: the second refresh was stopped without having sent anything.
  EXPECT_EQ(ms.live.request_count(), 2u);
  EXPECT_EQ(stored(), std::vector<MicrosoftAccount>{old});
}

}  // namespace
}  // namespace tovel::account
